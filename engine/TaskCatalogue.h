#pragma once
// The catalogue of task codes: one row per code with its name and handler.
#include "CommThread.h"

struct TTaskEntry {
    int Code;
    const char* Name;
    void (TCommThread::*Handler)();
};

// The row of a task code, or null for a code outside 1 to 52.
const TTaskEntry* FindTask(int code);
