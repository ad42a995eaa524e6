// The change-list builder's period routines and uncharged days, recorded in
// the explanation when one is kept (Explain.h).
#include "calc/ChangeList.h"
#include "calc/Explain.h"
#include "common/RocDate.h"

namespace wm {

Amounts ChangeListBuilder::PeriodContribution(const SalaryTable& t, const SalaryPoint& p, std::string_view s,
                                              std::string_view e) const {
  if (!explain_) return wm::PeriodContribution(t, p, s, e);
  return wm::PeriodContribution(t, p, s, e, &explain_->NewCharge(PeriodRoutine::Contribution, {}, p, s, e));
}

Amounts ChangeListBuilder::PeriodContributionSelfPaid(const SalaryTable& t, const SalaryPoint& p, std::string_view s,
                                                      std::string_view e) const {
  if (!explain_) return wm::PeriodContributionSelfPaid(t, p, s, e);
  return wm::PeriodContributionSelfPaid(t, p, s, e,
                                        &explain_->NewCharge(PeriodRoutine::ContributionSelfPaid, {}, p, s, e));
}

Amounts ChangeListBuilder::PeriodDifference(const SalaryTable& t, const SalaryPoint& oldPoint,
                                            const SalaryPoint& newPoint, std::string_view s, std::string_view e) const {
  if (!explain_) return wm::PeriodDifference(t, oldPoint, newPoint, s, e);
  return wm::PeriodDifference(t, oldPoint, newPoint, s, e,
                              &explain_->NewCharge(PeriodRoutine::Difference, oldPoint, newPoint, s, e));
}

Amounts ChangeListBuilder::PeriodDifferenceSelfPaid(const SalaryTable& t, const SalaryPoint& oldPoint,
                                                    const SalaryPoint& newPoint, std::string_view s,
                                                    std::string_view e) const {
  if (!explain_) return wm::PeriodDifferenceSelfPaid(t, oldPoint, newPoint, s, e);
  return wm::PeriodDifferenceSelfPaid(
      t, oldPoint, newPoint, s, e, &explain_->NewCharge(PeriodRoutine::DifferenceSelfPaid, oldPoint, newPoint, s, e));
}

int64_t ChangeListBuilder::Uncharged(const std::string& from, const std::string& to) const {
  const int64_t days = RocDaysBetween(from, to);
  if (explain_) explain_->Gap(from, to, days);
  return days;
}

}  // namespace wm
