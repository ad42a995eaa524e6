/*
 * Builds the posting context from a TDM1: its database, the session's agency code and roster list,
 * and either the session's work month or the month given.
 */
#include "personnel/PostingContext.h"

#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

PostingContext::PostingContext(TDM1& dm) : PostingContext(dm, dm.session().Month()) {}

PostingContext::PostingContext(TDM1& dm, WorkMonth month)
    : dm(dm), month(std::move(month)), personClass(dm.session().personClass) {}

Db& PostingContext::db() const {
  return dm.Database1();
}

const std::string& PostingContext::agencyCode() const {
  return dm.session().agencyCode;
}

}  // namespace wm
