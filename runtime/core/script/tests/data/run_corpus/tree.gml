class barx f{cursor=hand;size(17,16);void Onmouseover(){reset();replaceSrc(_n.tga,_o.tga);}}
new barx{pos(0,0);name=SCROLLLEFT;new f{pos(0,0);src='RC:/x/left_n.tga'};}
var _IMG1=new f{src='RC:/x/mid1_n.tga';}
&_IMG1.note(_c.tga,_n.tga);
void p(a,b){a.note(b);} p(SCROLLLEFT,1);p(this);
if (x==1){note(1)} if (x!=1){note(2)}
#define K v #ifdef K note(3) #else note(4) #endif
goto end; note(5); :end
new classlib{index=3;class btn f{note(btn)}} new ?3:btn;
set SCROLLLEFT note(6);
