// zubloadlib.exe NAME: loads the library NAME by its bare name, the way a
// program that trusts the default search does, and exits 0 if it loaded. The
// planted-DLL test runs it from the installer's folder first, to show that the
// folder's DLLs are indeed found by a careless program.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
