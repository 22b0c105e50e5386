new img{fillimg='RC:/x/bg_2.tga';a('x','y');src=$./a.tga;t=$[self];}
/* c */ // d
<END>
rest