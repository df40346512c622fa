#pragma once
// The security search of the information service: the pattern search over securities, page by page
// under one search id, and the boards of one security; TAVKSecSearch runs them for the main window.
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "terminal/sources/ngJob.h"

class TAVKClient;

// One row of a search answer. Securities: short name, code, full name, traded flag. Boards: market
// id, board id, decimals, current flag, listed from, listed till.
using TSearchPacket = std::vector<Variant>;
using TSearchRows = std::vector<TSearchPacket>;

// A job whose answer rows go into a container of packets.
class TSearchJob : public TAVKJob {
public:
  using TAVKJob::TAVKJob;
  const TSearchRows& Rows() const { return fRows; }
  TSearchRows TakeRows() { return std::move(fRows); }

protected:
  TSearchRows fRows;
};

// "securities.json?q=TPL&start=N": TPL the trimmed text's UTF-8 bytes percent-encoded, N the rows
// found so far (the packets of Previous are carried over).
class TFindSecJob : public TSearchJob {
public:
  TFindSecJob(const std::string& aTpl, int aSID, TAVKJobDoneEvent aOnDone, const TSearchRows* Previous = nullptr);
  std::string ClassName() const override { return "TFindSecJob"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  bool GetFinished() override;
  void LoggingData(TStrings& Lines) override;
  std::string LogCaption() override;
  std::string GetTpl() const { return DecodeTpl(); }
  int SID() const { return fSID; }

private:
  std::string DecodeTpl() const;
  std::string fTpl; // encoded
  int fSID = 0;
  int fStart = 0;
};

// "securities/CODE.json": the boards the security is listed on.
class JGetSecBoards : public TSearchJob {
public:
  JGetSecBoards(std::string aSecCode, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetSecBoards"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  const std::string& SecCode() const { return fSecCode; }

private:
  std::string fSecCode;
};

// The searches of one client: a pattern search goes on page by page until finished, then its rows
// reach OnSecurities with its id; a boards answer reaches OnBoards with the security asked.
class TAVKSecSearch {
public:
  explicit TAVKSecSearch(TAVKClient& Client);
  ~TAVKSecSearch();
  TAVKSecSearch(const TAVKSecSearch&) = delete;
  TAVKSecSearch& operator=(const TAVKSecSearch&) = delete;

  // Starts a search; returns its id (a new one each time), -1 for an empty text.
  int FindSecurities(const std::string& Text);
  void GetSecBoards(const std::string& SecCode);

  std::function<void(TSearchRows Rows, int SearchId)> OnSecurities;
  std::function<void(TSearchRows Rows, const std::string& SecCode)> OnBoards;

private:
  void SecuritiesDone(TAVKJob* Job);
  TAVKClient& fClient;
  std::shared_ptr<bool> fAlive;
};
