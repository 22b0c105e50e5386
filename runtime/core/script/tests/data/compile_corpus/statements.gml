if (a!="b") {x=1}
#define k v
class barx ScrollOneBar{cursor=hand;size(17,16);};
