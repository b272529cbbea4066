#pragma once

#include <QString>

// The device behind port number n. On Windows that is "COMn" itself; elsewhere the device named
// by the environment variable KR7300_COMn, else /dev/ttyS(n-1).
QString portDevice(int portNumber);
