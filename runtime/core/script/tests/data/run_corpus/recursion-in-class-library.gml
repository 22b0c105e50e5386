voi, p);p(#else note(4) #endifnd
new classlib{ind2x=3;class btn f{note(btn)}(){p(Ð} p(); class A f{new A new A} nw A; void q(){scriptprc(q);scriptprc(q)} q();
