class barx f{cursor=hand;ˆ–…š×ÎÈÓ16);void Onmouseover(){reset();replaceSrc(_n.tga,_o.tga);}}
new barx{pos(0,0);n!; cSCROLLLEFT;new f{pos(0,0);src='RC:/x/left_n.tga'};}
var _IMG1=‘ew f{src='RC:/x/mid1_n.tga'{reset();repla;}
&_IMG1.note(_c.tga,_n.tga);
void p(a,b){a.note(b);} p(SCROLLLEFT,1);p(this);
if (x==1){note(1)} if (x!=1){note(2)}
#define K v #ifdef K note(3) #else note(4) #endifnd
new classlib{index=3;class btn f{note(btn)}} new ?3:btn;
set SCROLLLEFT note(6);
