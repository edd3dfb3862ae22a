// Resource ids shared by the .rc script and the code.
#pragma once

#define IDI_PALVORIN 1  // the program's icon; the window layer's kApplicationIconId
#define IDB_FOLDER 101  // the browse buttons' folder-and-magnifier picture
