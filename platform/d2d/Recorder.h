// The recording mode of a device context: a transcript of what effects ask of the layer
// (effect creation, property bytes, inputs, graph edits, draw and compute info, resource
// textures, border transforms, feature queries, draws), each record with the call's HRESULT.
// Graph tests compare transcripts with expected tables. In record-only mode the kernels are
// skipped and the target is left untouched, while every callback still runs.
#pragma once

#include <windows.h>

#include <d2d1_1.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace d2d {

class Recorder {
 public:
  void Start(bool recordOnly);
  // Ends recording and hands over the transcript; ids start again at 1 with the next Start.
  std::vector<std::string> Stop();
  bool Active() const { return active_; }
  bool RecordOnly() const { return active_ && recordOnly_; }

  // A short stable name for an object ("effect#1"), numbered in order of first appearance.
  std::string Name(const char* kind, const void* object);
  // Appends "<text> -> 0x%08X" when recording.
  void Log(const std::string& text, HRESULT hr);
  void Log(const std::string& text);

  static std::string Hex(const void* data, size_t size);
  static std::string Guid(const GUID& g);
  static std::string Rect(const D2D1_RECT_L& r);

 private:
  std::mutex lock_;
  bool active_ = false, recordOnly_ = false;
  std::map<const void*, std::string> names_;
  std::map<std::string, int> counters_;
  int next_ = 1;
  std::vector<std::string> records_;
};

}  // namespace d2d
