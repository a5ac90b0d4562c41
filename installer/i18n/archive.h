// One member of a gzip-compressed new-ASCII cpio archive, extracted to a file.
#pragma once

// Writes the member named `memberName` of the archive open on `archiveFd` to
// `outputPath` and nothing else. 0 when the member was written and is
// readable, else 1 (with an "Error" window when `showErrors`, else a line on
// standard output). The descriptor stays the caller's; its position moves.
int extractArchiveMember(int archiveFd, const char *memberName, const char *outputPath,
                         bool showErrors);
