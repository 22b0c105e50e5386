// The Default skin: the client's main window. It grows as the runtime learns to show more.
title(Quillora);
border(NOSIZE_CAP);
center(true);
var skin=Default;
