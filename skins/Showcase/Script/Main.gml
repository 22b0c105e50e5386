// The Showcase skin: a window that shows what the runtime can do (the tests of windows, pictures and
// text drive it). Scripts are GBK text, as the runtime reads them: keep this file in GBK.
title(Quillora);
border(NOSIZE_CAP);
center(true);
var skin=Showcase;
bgcolor(#eef2f7);

// The title band across the top, with the title in Chinese and English.
new item{name=band;pos(0,0);size(100%,56);bgcolor(#2b4c7e);
  new text{name=title;pos(40,14);color(#ffffff);font(宋体,12,24);src('英语课堂 Quillora')}
  new item{name=bandline;pos(0,52);size(100%,4);bgcolor(#f2a541)}}

// Three boxes that answer the mouse: lighter under the pointer, darker while pressed.
new item{name=lessons;pos(40,110);size(160,120);bgcolor(#3a7bd5);border(#3a7bd5);
  new item{name=lessonsmark;pos(16,16);size(32,32);bgcolor(#ffffff);border(1)}
  new text{name=lessonslabel;pos(16,92);color(#ffffff);font(宋体,8,16);src('课程 Lessons')}
  void OnMouseOver(){bgcolor(#5a9bf5)}
  void OnMouseOut(){bgcolor(#3a7bd5)}
  void OnMouseDownL(){bgcolor(#1f5fb8)}
  void OnClick(){bgcolor(#5a9bf5);print(box clicked: lessons)}}

new item{name=classroom;pos(240,110);size(160,120);bgcolor(#3aa76d);border(#3aa76d);
  new item{name=classroommark;pos(16,16);size(32,32);bgcolor(#ffffff);border(1)}
  new text{name=classroomlabel;pos(16,92);color(#ffffff);font(宋体,8,16);src('教室 Classroom')}
  void OnMouseOver(){bgcolor(#5ac78d)}
  void OnMouseOut(){bgcolor(#3aa76d)}
  void OnMouseDownL(){bgcolor(#238a52)}
  void OnClick(){bgcolor(#5ac78d);print(box clicked: classroom)}}

new item{name=settings;pos(440,110);size(160,120);bgcolor(#8e5bc4);border(#8e5bc4);
  new item{name=settingsmark;pos(16,16);size(32,32);bgcolor(#ffffff);border(1)}
  new text{name=settingslabel;pos(16,92);color(#ffffff);font(宋体,8,16);src('设置 Settings')}
  void OnMouseOver(){bgcolor(#ae7be4)}
  void OnMouseOut(){bgcolor(#8e5bc4)}
  void OnMouseDownL(){bgcolor(#6f3fa6)}
  void OnClick(){bgcolor(#ae7be4);print(box clicked: settings)}}

// A photo and a small animation under the boxes (their files lie beside this script).
new img{name=photo;pos(40,260);src(images/photo.jpg)}
new img{name=spinner;pos(240,276);src(images/spinner.gif);anispeed(5)}

// A name field: Enter hands its text to the handler, which prints it on the debug console.
new text{name=namelabel;pos(40,384);color(#2b4c7e);font(宋体,8,16);src('姓名 Name:')}
new edit{name=nameedit;pos(150,380);size(240,24);bgcolor(#ffffff);border(#808080);drawstartx=4;drawstarty=4;
  cursorcolor(#2b4c7e);
  void OnEnter(t){print(t)}}

// The status line along the bottom, a quarter of the width wide and centred.
new item{name=status;size(25%,8);halign(50,0);valign(100,-24);bgcolor(#c5ced9)}

// A notice board: a long text in a fixed box; the built-in vertical scroll bar docks at its right edge
// and scrolls it by its buttons, its thumb and the mouse wheel.
new text{name=notes;pos(430,250);size(190,110);bgcolor(#ffffff);color(#2b4c7e);font(宋体,6,12);
  autoenter(true);drawstartx=4;drawstarty=2;drawendx=20;vscroll(yes);
  src('公告 Notices: Lessons open every morning at eight. The classroom opens ten minutes before each lesson begins. Bring a headset with a microphone; the teacher calls on every student at least once. Recordings of past lessons stay in the lesson list for a week. Homework is handed in through the lesson page before the next lesson. Questions about your account go to the help desk, open from nine to six on weekdays. Thank you for learning with us.')}

// Files dropped on the window: each name is printed on the debug console.
void OnDropFiles(f){print(f)}
