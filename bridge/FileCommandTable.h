// The file command table: every file command's name, the thread it runs on and what runs it.
// "qor_call" tries this table first; network transfers get a worker thread each.
#pragma once
#include "bridge/CommandTables.h"
