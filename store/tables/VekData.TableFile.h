#pragma once
// The table file: a table's rows (and optionally a description of its structure) as a binary
// stream, read back into a table of the same structure in one bulk load.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Streams.h"

class IProgressIndicator;
class TVekTable;
class TVekRecord;

using TVekFilterRecordEvent = std::function<void(TVekTable* Sender, TVekRecord* Row, bool& Accept)>;

constexpr int32_t VekTableFileFormat = 16;

// Tagged integers and strings of the file (little-endian).
void WriteTaggedInteger(TStream* Stream, int32_t Value);
int32_t ReadTaggedInteger(TStream* Stream);
void WriteTaggedString(TStream* Stream, const std::string& Utf8);
std::string ReadTaggedString(TStream* Stream);

void SaveToStream(TVekTable* Table, TStream* Stream, bool SaveStructure,
                  IProgressIndicator* Progress = nullptr);
// Replaces the table's rows. A corrupt stream raises EVekError "StreamReadError": before any row is
// touched when the header or the structure does not match, else after the rows read so far (the
// row being read is dropped); the stream is then back at position 0.
void LoadFromStream(TVekTable* Table, TStream* Stream, const TVekFilterRecordEvent& OnFilter = {},
                    IProgressIndicator* Progress = nullptr);
void SaveToFile(TVekTable* Table, const std::string& FileName, bool SaveStructure);
void LoadFromFile(TVekTable* Table, const std::string& FileName);
