#pragma once
// Where and in which month records post: the open agency (its database and
// the code, salary-point and agency lists its checks read) and the work month
// the records are entered in, with the roster list a salary-point change is
// made from.
//
//   PostJoining(dm, r, p);                          // a screen: the session's month
//   PostJoiningInTransaction({dm, month}, r, p);    // a batch of its own month
//
// A screen posts in the session's work month and roster list: a TDM1 stands
// for that context. A batch names its month instead of changing the
// session's.
#include <string>

#include "common/WorkMonth.h"

namespace wm {

class Db;
class TDM1;

struct PostingContext {
  // The session's work month and roster list. Throws std::logic_error when
  // the session has no work month.
  PostingContext(TDM1& dm);  // NOLINT(google-explicit-constructor): a screen posts in the session's month
  // The month given; the roster list is the session's.
  PostingContext(TDM1& dm, WorkMonth month);

  Db& db() const;
  const std::string& agencyCode() const;

  TDM1& dm;
  WorkMonth month;
  std::string personClass;  // "0" current staff, "1" left, "2" old-scheme self-payment
};

}  // namespace wm
