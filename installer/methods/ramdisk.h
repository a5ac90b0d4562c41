// RAM-disk images and extra floppies.
#pragma once

int mountStageTwoRamdisk(int imageFd, long size);
int ensureStageTwoPresent();
