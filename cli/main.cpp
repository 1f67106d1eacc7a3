// pelmor-convert: placeholder until the converter lands.
#include <cstdio>

#include "version.h"

int main() {
    std::printf("pelmor-convert %s\n", PELMOR_VERSION);
    return 0;
}
