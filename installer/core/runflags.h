// The run flags as functions, for code that cannot see the global `testing`
// (the unit-test framework owns a namespace of that name).
#pragma once

int installerTestMode();
void setInstallerTestMode(int on);
