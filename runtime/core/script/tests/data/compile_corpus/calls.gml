size(17,16);
cursor = hand
void reset(){reset();replaceSrc(_n.tga,_o.tga);}
