// The main block: the application object, its title, the main window, the loop.
#include <windows.h>

#include <exception>

#include "Version.h"
#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"
#include "platform/system/DllSearch_win.h"
#include "platform/window/Application.h"
#include "src/Unit1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything loads a DLL by name: the file dialogs, the error boxes.
  LoadDllsFromTheSystemOnly();
  try {
    TApplication application;
    Application->Initialize();
    Application->SetTitle(PALVORIN_TITLE);  // "Palvorin v.<version>", from project()
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& error) {
    ShowErrorBox(error);
  } catch (const std::exception& error) {
    ShowErrorBox(Exception(error.what()));
  }
  return 1;  // only when the program could not start: Run ends the process itself
}
