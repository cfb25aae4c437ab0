/*
 * Hands the whole run to kestrova_main, whose result becomes the exit status.
 */
#include "app/main.h"

int main(int argc, char** argv) {
    return kestrova_main(argc, argv);
}
