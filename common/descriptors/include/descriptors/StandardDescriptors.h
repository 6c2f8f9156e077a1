// Standard input, output and error kept taken for the whole run.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// socket or file opened later takes its number: a device's socket at 1 would
// be sent what the program prints, and printing would seem to succeed.
// Output and error are opened for reading only, so writing to them still
// fails as it does on a closed descriptor. Called first thing in main;
// returns 0, or the errno of an open that failed.
int OpenClosedStandardDescriptors();
