#pragma once
// birchlow --find ADDRESS: the settings found for an address, for a script.
//
//   host<TAB>port<TAB>ssl|starttls|plain<TAB>user name
//   the provider's note, when there is one
//
// on standard output, exit status 0. When nothing is found: nothing on
// standard output, why (and the provider's note) on standard error, exit
// status 1.

#include <QString>
#include <cstdio>

#include "LookupServices.h"

constexpr int EXIT_FOUND = 0;
constexpr int EXIT_NOT_FOUND = 1;

// Runs the search with Services and writes the result. Needs a
// QCoreApplication; runs its event loop until the search ends.
int RunFind(const QString& Address, const TLookupServices& Services, std::FILE* Out = stdout,
            std::FILE* Err = stderr);
