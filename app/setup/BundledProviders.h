#pragma once
// The provider database compiled into the program (data/providers in the
// source tree): one clientConfig file per provider, looked up by the domain
// of an address. Read once, on first use; nothing here touches the network.

#include <QString>
#include <optional>

#include "ClientConfig.h"

// The provider serving Domain (lower case), or nothing when the database
// does not know it.
std::optional<TClientConfig> BundledProvider(const QString& Domain);

// How many provider files the database holds, and how many of them name a
// POP3 server.
int BundledProviderCount();
int BundledPopProviderCount();
