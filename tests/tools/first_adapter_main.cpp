// first_adapter.exe FILE: writes the hardware address of the machine's first network adapter
// to FILE as six hexadecimal bytes, "0A-1B-2C-3D-4E-5F" (its first six bytes whatever length
// it states; six zero bytes when there is no adapter list), for tests that store a password
// bound to this machine.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <stdio.h>

#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: first_adapter.exe FILE\n");
    return 2;
  }
  unsigned char address[6] = {0};
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size >= sizeof(IP_ADAPTER_INFO)) {
    std::vector<unsigned char> list(size);
    IP_ADAPTER_INFO* first = reinterpret_cast<IP_ADAPTER_INFO*>(list.data());
    if (GetAdaptersInfo(first, &size) == ERROR_SUCCESS) {
      for (int i = 0; i < 6; ++i) address[i] = first->Address[i];
    }
  }
  FILE* file = fopen(argv[1], "w");
  if (file == nullptr) return 1;
  fprintf(file, "%02X-%02X-%02X-%02X-%02X-%02X\n", address[0], address[1], address[2], address[3],
          address[4], address[5]);
  return fclose(file) == 0 ? 0 : 1;
}
