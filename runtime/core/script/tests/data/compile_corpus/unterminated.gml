a('x
