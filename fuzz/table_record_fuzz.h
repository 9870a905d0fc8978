// Fuzz entry of the table records, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input as a table record: the first byte picks the reader (byte % 4: 0 the stored
// record 2317 in UTF-8, 1 the same in UTF-16, both into a fresh value table of two sources; 2 an
// older document's record in this byte order, 3 in the other), the rest is the record. Stops the
// process on a leaked kernel block, an allocation above 64 KiB + 16 x the input, a table whose
// rows pass its cells, or cells kept after a failed read. Returns 0.
int FuzzTableRecordInput(const uint8_t* data, size_t size);
