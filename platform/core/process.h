#pragma once
// What both programs do first, before anything can open a file or start a
// thread: descriptors 0, 1 and 2 are made valid (on /dev/null when closed),
// so no file a program opens can take one of them and receive another's
// console output; SIGPIPE and SIGXFSZ are ignored, so a closed pipe or a
// file-size limit is a failed write like any other, not a silent death.
void PrepareProcess();
