// Resource ids shared by the .rc script and the code.
#pragma once

#define IDI_PALVORIN 1  // the program's icon; the window layer's kApplicationIconId
// The browse buttons' folder-and-magnifier picture, one for each scale of the window.
#define IDB_FOLDER 101  // at 100 percent
#define IDB_FOLDER_125 102
#define IDB_FOLDER_150 103
#define IDB_FOLDER_200 104
