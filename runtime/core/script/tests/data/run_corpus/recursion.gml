void p(){p()} p(); class A f{new A new A} new A; void q(){scriptprc(q);scriptprc(q)} q();
