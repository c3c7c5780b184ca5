// Lumenfold: the program's entry.
#include "Unit1.h"

int FMXmain()
{
    try {
        try {
            Application->Initialize();
            Application->CreateForm(&Form1);
            Application->Run();
        } catch (const Exception& e) {
            Application->ShowException(e);
        } catch (...) {
            try {
                throw Exception(String());
            } catch (const Exception& e) {
                Application->ShowException(e);
            }
        }
    } catch (...) {
        // Nothing could be shown (no display): the run still ends normally.
    }
    return 0;
}

int main()
{
    return FMXmain();
}
