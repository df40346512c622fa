#pragma once
// A set of marked rows by row position (the check list and the selection of a grid).
class IVornaBookmarks {
public:
  virtual ~IVornaBookmarks() = default;
  virtual void Clear() = 0;
  virtual bool Contains(int index) const = 0;
  virtual int Count() const = 0;
  virtual void Append(int index) = 0;
  virtual void Remove(int index) = 0;
  // Re-read the marks after the rows were rebuilt.
  virtual void Update() = 0;
  // Prepare for about hintSize marks.
  virtual void Reserve(int hintSize) = 0;
};
