// Parental-leave self-payment cases on a real agency database: numbering,
// the joining's checks, the case changes, their deletion and the batch rows.
#include "personnel/Cases.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>

#include "common/Errors.h"
#include "personnel/BatchPoster.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

constexpr const char* kToday = "1130515";  // the fixture's clock

class Cases : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }

  // A case as the joining screen fills it (not posted).
  CaseRecord NewOne(const std::string& idno, const std::string& stdt, bool deferred = false,
                    const std::string& kind = "1", const std::string& levk = "1", const std::string& leve = "0190") {
    CaseRecord c = NewCase(f.session());
    c.IDNO = idno;
    c.NAME = "王小明";
    c.KIND = kind;
    c.LEVK = levk;
    c.LEVE = leve;
    c.STDT = stdt;
    c.EDDT = "1141231";
    SetPaymentChoice(c, deferred);
    return c;
  }
  CaseRecord Open(const std::string& idno, const std::string& stdt = "1130501", bool deferred = false) {
    return PostCaseJoining(f.dm(), NewOne(idno, stdt, deferred));
  }
  CaseRecord Case(const std::string& sn) { return ReadCase(f.db(), sn).value(); }
  int64_t Count(const std::string& sql) { return f.db().QueryInt(sql).value_or(-1); }

  AgencyFixture f;
};

// ---------------------------------------------------------------- numbering

TEST_F(Cases, NumbersRunByDayAndAgencyAndStartAgainTheNextDay) {
  const CaseRecord first = Open(f.Id(1));
  EXPECT_EQ(first.SN, std::string(kToday) + "3760000000001");
  EXPECT_EQ(Open(f.Id(2)).SN, std::string(kToday) + "3760000000002");
  PostCaseExit(f.dm(), first.SN, "4", "1130505");                                 // the first case ends
  EXPECT_EQ(Open(f.Id(1), "1130505").SN, std::string(kToday) + "3760000000003");  // a second case of a person
  f.clock().Set(CivilDate{2024, 5, 16});
  EXPECT_EQ(Open(f.Id(3)).SN, "11305163760000000001");
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 4);
}

// Two programs show the same next number while their clerks type; the number
// each case gets is taken again under the write lock when it is saved.
TEST_F(Cases, TwoConnectionsOpeningCasesTheSameDayGetDifferentNumbers) {
  Session other = f.session();
  TDM1 second(other);
  ASSERT_TRUE(second.OpenSystemDatabase().ok);
  std::optional<AgencyDatabase> file = second.GetAgencyDatabase(test::kAgency);
  ASSERT_TRUE(file);
  second.SwitchMainDatabase(file->path, file->password);

  const std::string shownFirst = NextCaseNumber(f.db(), kToday, test::kAgency);
  const std::string shownSecond = NextCaseNumber(second.Database1(), kToday, test::kAgency);
  ASSERT_EQ(shownFirst, shownSecond);

  CaseRecord a = NewOne(f.Id(1), "1130501");
  a.SN = shownFirst;
  CaseRecord b = NewOne(f.Id(2), "1130501");
  b.SN = shownSecond;
  const CaseRecord storedA = PostCaseJoining(f.dm(), a);
  const CaseRecord storedB = PostCaseJoining(second, b);
  EXPECT_EQ(storedA.SN, std::string(kToday) + "3760000000001");
  EXPECT_EQ(storedB.SN, std::string(kToday) + "3760000000002");
  EXPECT_EQ(Count("select count(distinct SN) from NUR_MAIN"), 2);
  EXPECT_EQ(Count("select count(*) from NUR_HIST where HNO = 1"), 2);
  second.CloseMainDatabases();
}

// ---------------------------------------------------------------- joining

TEST_F(Cases, JoiningWritesTheCaseAndItsFirstEventAndMarksMonthsStale) {
  f.MarkMonthsCurrent({"11304"});
  const CaseRecord c = Open(f.Id(1), "1100415", true);
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  const CaseRecord s = Case(c.SN);
  EXPECT_EQ(s.ALLPAY, "P");
  EXPECT_EQ(s.POST, "Y");
  EXPECT_EQ(s.POST_STYM, "11304");  // 36 months after the start month
  EXPECT_EQ(s.FINISHED, "2");
  EXPECT_EQ(s.HADK1, "2");
  EXPECT_EQ(s.HDATE, "1100415");
  EXPECT_EQ(s.HPRDT, "11305");
  EXPECT_EQ(s.DEPM, test::kAgency);
  const std::vector<CaseEvent> events = ReadCaseEvents(f.db(), c.SN);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].HNO, 1);
  EXPECT_EQ(events[0].HUPDK, "C");
  EXPECT_EQ(events[0].HADDK, "2");
  EXPECT_EQ(events[0].HADK1, "2");
  EXPECT_EQ(events[0].HDATE, "1100415");
  EXPECT_EQ(events[0].HLEVE, "0190");

  const CaseRecord continued = Case(Open(f.Id(2)).SN);
  EXPECT_EQ(continued.ALLPAY, "C");
  EXPECT_EQ(continued.POST, "");
  EXPECT_EQ(continued.POST_STYM, "");
  EXPECT_EQ(continued.FINISHED, "1");
}

TEST_F(Cases, JoiningChecksInOrder) {
  struct Row {
    const char* what;
    std::string kind, levk, leve, stdt, eddt;
    bool deferred;
    std::string field, message;  // empty: accepted
  };
  const Row rows[] = {
      {"civil servant on the first day", "1", "1", "0190", "1060811", "1060811", false, "", ""},
      {"civil servant the day before", "1", "1", "0190", "1060810", "1061231", false, "STDT", case_msg::kStartTooEarly},
      {"military the day before", "3", "3", "0100", "1070622", "1071231", false, "KIND", posting_msg::kNoMilitary},
      {"educator deferred before 1100401", "2", "1", "0190", "1100331", "1101231", true, "STDT",
       case_msg::kDeferredTooEarly},
      {"educator deferred on 1100401", "2", "1", "0190", "1100401", "1101231", true, "", ""},
      {"end before start", "1", "1", "0190", "1130501", "1130430", false, "EDDT", case_msg::kEndBeforeStart},
      {"start after the work month", "1", "1", "0190", "1130601", "1131231", false, "STDT", case_msg::kStartAfterMonth},
      {"no end", "1", "1", "0190", "1130501", "", false, "EDDT", case_msg::kEnterEnd},
      {"bad end", "1", "1", "0190", "1130501", "1130231", false, "EDDT", posting_msg::kBadDate},
      {"military kind for a civil servant", "1", "3", "0100", "1130501", "1131231", false, "LEVK",
       posting_msg::kKindMismatch},
      {"no point", "1", "1", "", "1130501", "1131231", false, "", posting_msg::kIncomplete},
  };
  int serial = 10;
  for (const Row& r : rows) {
    CaseRecord c = NewOne(f.Id(++serial), r.stdt, r.deferred, r.kind, r.levk, r.leve);
    c.EDDT = r.eddt;
    try {
      CheckCaseJoining(f.dm(), c);
      EXPECT_EQ(r.message, "") << r.what;
    } catch (const FieldRefusal& e) {
      EXPECT_EQ(e.what(), r.message) << r.what;
      EXPECT_EQ(e.field(), r.field) << r.what;
    }
  }
  // Military staff at an agency that may employ them: the earliest dates.
  Session& s = f.session();
  s.agencyCode = test::kMilitaryAgency;
  CaseRecord early = NewOne(f.Id(40), "1070622", false, "3", "3", "0100");
  try {
    CheckCaseJoining(f.dm(), early);
    ADD_FAILURE() << "accepted";
  } catch (const FieldRefusal& e) {
    EXPECT_STREQ(e.what(), case_msg::kMilitaryStartTooEarly);
  }
  early.STDT = "1070623";
  EXPECT_NO_THROW(CheckCaseJoining(f.dm(), early));
  SetPaymentChoice(early, true);
  EXPECT_THROW(CheckCaseJoining(f.dm(), early), FieldRefusal);  // deferred needs 1101214
  // A deferred choice without a start date asks for it.
  CaseRecord blank = NewCase(f.session());
  try {
    SetPaymentChoice(blank, true);
    ADD_FAILURE() << "accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), case_msg::kEnterStartForDeferred);
  }
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 0);
}

// ---------------------------------------------------------------- changes

TEST_F(Cases, SalaryChangeWritesTwoEventsAndItsDeletionTakesBoth) {
  const CaseRecord c = Open(f.Id(1), "1130501");
  try {
    PostCaseSalaryChange(f.dm(), c.SN, "1130430", "1", "0200");
    ADD_FAILURE() << "accepted";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()),
              "俸點變更日期不得小於前筆加入生效日期(1130501)，如需整段變俸，生效日期請輸入1130501");
  }
  PostCaseSalaryChange(f.dm(), c.SN, "1130501", "1", "0200");
  std::vector<CaseEvent> events = ReadCaseEvents(f.db(), c.SN);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].HADDK + events[1].HADK1 + events[1].HLEVE + events[1].HDATE,
            "330190"
            "1130501");
  EXPECT_EQ(events[0].HADDK + events[0].HADK1 + events[0].HLEVE + events[0].HDATE,
            "230200"
            "1130501");
  EXPECT_EQ(events[0].Holev, "0190");
  EXPECT_EQ(Case(c.SN).LEVE, "0200");
  EXPECT_EQ(Case(c.SN).HADDK, "2");

  // Deleting the newest (the joining of the change) takes its exit with it.
  EXPECT_FALSE(DeleteCaseEventAndRefresh(f.dm(), c.SN, 3));
  events = ReadCaseEvents(f.db(), c.SN);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Case(c.SN).LEVE, "0190");
  // The only event takes the case with it.
  EXPECT_TRUE(DeleteCaseEventAndRefresh(f.dm(), c.SN, 1));
  EXPECT_FALSE(ReadCase(f.db(), c.SN));
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), 0);
}

TEST_F(Cases, ExitsByModeAndPreconditions) {
  // Return to duty of a running case; a second exit is refused.
  const CaseRecord running = Open(f.Id(1), "1130501");
  PostCaseExit(f.dm(), running.SN, "4", "1130520");
  CaseRecord r = Case(running.SN);
  EXPECT_EQ(r.HADDK + r.HADK1, "34");
  EXPECT_EQ(r.EDDT, "1130519");
  EXPECT_EQ(r.RTNDT, "1130520");
  for (const char* mode : {"4", "5"}) {
    try {
      PostCaseExit(f.dm(), running.SN, mode, "1130525");
      ADD_FAILURE() << mode;
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), case_msg::kCaseEnded) << mode;
    }
  }
  EXPECT_THROW(PostCaseSalaryChange(f.dm(), running.SN, "1130525", "1", "0200"), UserError);

  // Transfer: a running case writes "3"; a deferred case that has returned "5".
  const CaseRecord moving = Open(f.Id(2), "1130501");
  EXPECT_EQ(PostCaseExit(f.dm(), moving.SN, "5", "1130516", test::kOtherAgency).HADDK, "3");
  EXPECT_EQ(Case(moving.SN).EDDT, "1130515");
  EXPECT_EQ(ReadCaseEvents(f.db(), moving.SN).front().HNOTE, test::kOtherAgency);

  const CaseRecord deferred = Open(f.Id(3), "1130501", true);
  PostCaseExit(f.dm(), deferred.SN, "4", "1130510");
  const CaseEvent e = PostCaseExit(f.dm(), deferred.SN, "5", "1130520", test::kOtherAgency);
  EXPECT_EQ(e.HADDK, "5");
  EXPECT_EQ(e.HADK1, "5");
  EXPECT_EQ(e.HNO, 3);
  EXPECT_EQ(Case(deferred.SN).EDDT, "1130509");  // the return ended the leave
  EXPECT_THROW(PostCaseExit(f.dm(), deferred.SN, "5", "1130525"), UserError);
  // An exit needs its date, within the work month.
  const CaseRecord open = Open(f.Id(4), "1130501");
  EXPECT_THROW(PostCaseExit(f.dm(), open.SN, "4", ""), UserError);
  EXPECT_THROW(PostCaseExit(f.dm(), open.SN, "4", "1130601"), UserError);
}

// A return or transfer dated before the case's newest joining (its start,
// or the joining of a salary-point change) would give back days never paid.
TEST_F(Cases, ExitsDatedBeforeTheJoiningAreRefused) {
  const CaseRecord c = Open(f.Id(1), "1130505");
  const CaseRecord deferred = Open(f.Id(2), "1130505", true);
  PostCaseExit(f.dm(), deferred.SN, "4", "1130510");  // returned; may still be transferred
  const int64_t before = Count("select count(*) from NUR_HIST");
  struct Exit {
    std::string sn, mode, date, message;  // empty message: accepted
  } exits[] = {
      {c.SN, "4", "1130504", case_msg::ExitBefore("1130505")},
      {c.SN, "5", "1130501", case_msg::ExitBefore("1130505")},
      {deferred.SN, "5", "1130504", case_msg::ExitBefore("1130505")},
  };
  for (const Exit& x : exits) {
    try {
      PostCaseExit(f.dm(), x.sn, x.mode, x.date, test::kOtherAgency);
      ADD_FAILURE() << x.sn << " " << x.mode << " " << x.date << " accepted";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), x.message) << x.mode << " " << x.date;
    }
  }
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), before);
  EXPECT_EQ(Case(c.SN).EDDT, "1141231");

  // After a salary-point change on the 10th its joining is the date to keep.
  PostCaseSalaryChange(f.dm(), c.SN, "1130510", "1", "0200");
  try {
    PostCaseExit(f.dm(), c.SN, "4", "1130509");
    ADD_FAILURE() << "a return inside the old point's period accepted";
  } catch (const UserError& e) {
    EXPECT_EQ(e.what(), case_msg::ExitBefore("1130510"));
  }
  // On the joining's own day: no day paid, none given back.
  EXPECT_EQ(PostCaseExit(f.dm(), c.SN, "4", "1130510").HADDK, "3");
  EXPECT_EQ(Case(c.SN).EDDT, "1130509");
  EXPECT_EQ(PostCaseExit(f.dm(), deferred.SN, "5", "1130520").HADDK, "5");
}

// A period is charged once: a second case of a person is refused while the
// first runs, and when it would start inside the first one's paid period.
TEST_F(Cases, ASecondCaseOverAPersonsRunningOrPaidPeriodIsRefused) {
  const CaseRecord first = Open(f.Id(1), "1130501");
  auto refusal = [&](const CaseRecord& c) -> std::string {
    try {
      CheckCaseJoining(f.dm(), c);
      PostCaseJoining(f.dm(), c);
    } catch (const FieldRefusal& e) {
      EXPECT_EQ(e.field(), "STDT");
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(refusal(NewOne(f.Id(1), "1130501")), case_msg::CaseStillRunning(first.SN)) << "the same start";
  EXPECT_EQ(refusal(NewOne(f.Id(1), "1130515")), case_msg::CaseStillRunning(first.SN)) << "while it runs";
  EXPECT_EQ(refusal(NewOne(f.Id(1), "1130401")), case_msg::CaseStillRunning(first.SN)) << "an earlier start";
  PostCaseExit(f.dm(), first.SN, "4", "1130520");  // paid 1130501 to 1130519
  for (const char* start : {"1130501", "1130510", "1130519"})
    EXPECT_EQ(refusal(NewOne(f.Id(1), start)), case_msg::StartInsideCase(first.SN, "1130501", "1130519")) << start;
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 1);
  EXPECT_EQ(refusal(NewOne(f.Id(1), "1130520")), "") << "the day of the return starts a new period";
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 2);

  // Cases taken over from another agency stay allowed: a person new here,
  // and one whose case here went to another agency and comes back.
  CaseRecord taken = NewOne(f.Id(2), "1130501");
  taken.SN_PRE = "11204013800000000001";
  EXPECT_EQ(refusal(taken), "");
  PostCaseExit(f.dm(), ReadCasesOf(f.db(), f.Id(2)).front().SN, "5", "1130510", test::kOtherAgency);
  CaseRecord back = NewOne(f.Id(2), "1130525");
  back.SN_PRE = "11305103800000000001";
  EXPECT_EQ(refusal(back), "");
  // Other persons are not concerned.
  EXPECT_EQ(refusal(NewOne(f.Id(3), "1130501")), "");
}

TEST_F(Cases, EarlyPaymentOfRunningAndEndedCasesAndItsRefusals) {
  // A running deferred case in 11305 ends on 1130430.
  const CaseRecord running = Open(f.Id(1), "1120101", true);
  const EarlyPayment paid = PostEarlyPayment(f.dm(), running.SN);
  EXPECT_EQ(paid.notice, "提前一次繳至1130430，請至新增功能加入剩餘留停自繳日期");
  EXPECT_EQ(paid.event.HADDK + paid.event.HADK1 + paid.event.HDATE,
            "36"
            "1130501");
  CaseRecord r = Case(running.SN);
  EXPECT_EQ(r.EDDT, "1130430");
  EXPECT_EQ(r.EARLIER, "Y");
  EXPECT_EQ(r.EARLIER_YM, "11305");
  EXPECT_EQ(r.HADDK + r.HADK1, "36");

  // An ended deferred case: event "4"; its end of this month keeps its date.
  const CaseRecord ended = Open(f.Id(2), "1120101", true);
  PostCaseExit(f.dm(), ended.SN, "4", "1130510");
  const EarlyPayment later = PostEarlyPayment(f.dm(), ended.SN);
  EXPECT_EQ(later.notice, "");
  EXPECT_EQ(later.event.HADDK + later.event.HADK1 + later.event.HDATE,
            "46"
            "1130510");

  // Refusals, each writing nothing.
  const CaseRecord continued = Open(f.Id(3), "1130501");
  const CaseRecord future = Open(f.Id(4), "1120101", true);
  // Deferred from the work month's first day: nothing before the month to pay
  // (paid "up to 1130430" it would end before it began).
  const CaseRecord fresh = Open(f.Id(5), "1130501", true);
  const int64_t before = Count("select count(*) from NUR_HIST");
  struct Refusal {
    std::string sn, message;
  };
  const Refusal refusals[] = {{running.SN, case_msg::kAlreadyPaidEarly},
                              {ended.SN, case_msg::kAlreadyPaidEarly},
                              {continued.SN, case_msg::kNotDeferred},
                              {fresh.SN, case_msg::kNothingToPayEarly}};
  for (const Refusal& x : refusals) {
    try {
      PostEarlyPayment(f.dm(), x.sn);
      ADD_FAILURE() << x.sn;
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), x.message);
    }
  }
  // A case with an event of a later month than the one worked on.
  f.session().workMonth = "11304";
  try {
    PostEarlyPayment(f.dm(), future.SN);
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), "有大於11304作業月份經歷");
  }
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), before);
}

// Deleting the newest event gives the case row back as it was before it: the
// expected end typed at the joining returns after a return, a transfer or an
// early payment is deleted.
TEST_F(Cases, DeletingAnEndingEventGivesTheExpectedEndBack) {
  const struct {
    const char* name;
    std::function<void(const std::string& sn)> end;
  } cases[] = {
      {"return", [&](const std::string& sn) { PostCaseExit(f.dm(), sn, "4", "1130520"); }},
      {"transfer", [&](const std::string& sn) { PostCaseExit(f.dm(), sn, "5", "1130520", wm::test::kOtherAgency); }},
      {"early payment", [&](const std::string& sn) { PostEarlyPayment(f.dm(), sn); }},
  };
  int serial = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaseRecord opened = Open(f.Id(++serial), "1120101", true);
    ASSERT_EQ(opened.EDDT, "1141231");
    c.end(opened.SN);
    const CaseRecord ended = Case(opened.SN);
    EXPECT_NE(ended.EDDT, "1141231");
    ASSERT_FALSE(DeleteCaseEventAndRefresh(f.dm(), opened.SN, 2));
    const CaseRecord back = Case(opened.SN);
    EXPECT_EQ(back.EDDT, "1141231");
    EXPECT_EQ(back.HADDK, opened.HADDK);
    EXPECT_EQ(back.RTNDT, "");
    EXPECT_EQ(back.EARLIER, "");
  }
}

TEST_F(Cases, RefreshMirrorsTheChosenEventAndRemovesACaseWithoutEvents) {
  const CaseRecord c = Open(f.Id(1), "1130501");
  PostCaseExit(f.dm(), c.SN, "4", "1130520");
  RefreshCaseFromHistory(f.db(), c.SN, 1);
  CaseRecord r = Case(c.SN);
  EXPECT_EQ(r.HADDK, "2");
  EXPECT_EQ(r.RTNDT, "");
  EXPECT_EQ(r.FINISHED, "");
  RefreshCaseFromHistory(f.db(), c.SN, 0);
  EXPECT_EQ(Case(c.SN).RTNDT, "1130520");
  f.db().Exec("delete from NUR_HIST");
  RefreshCaseFromHistory(f.db(), c.SN, 0);
  EXPECT_FALSE(ReadCase(f.db(), c.SN));
}

// Values that look like SQL are only ever values.
TEST_F(Cases, NumbersAndIdentityNumbersAreBound) {
  const CaseRecord c = Open(f.Id(1), "1130501");
  const std::string hostile = c.SN + "' OR '1'='1";
  EXPECT_FALSE(ReadCase(f.db(), hostile));
  EXPECT_EQ(NextCaseNumber(f.db(), "1130515' OR SN LIKE '%", test::kAgency),
            "1130515' OR SN LIKE '%" + std::string(test::kAgency) + "001");
  CaseRecord copy = Case(c.SN);
  copy.IDNO = "x' OR '1'='1";
  EXPECT_THROW(CheckEarlyPayment(f.db(), copy, "11305"), UserError);  // not deferred; no statement broken
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 1);
}

// ---------------------------------------------------------------- batch rows

class CaseBatch : public Cases {
 protected:
  BatchChange Row(size_t row, const std::string& action, const std::string& idno, const std::string& date) {
    BatchChange c;
    c.row = row;
    c.kind = "C";
    c.caseAction = action;
    c.idno = idno;
    c.date = date;
    return c;
  }
};

TEST_F(CaseBatch, CaseRowsFollowTheScreensRulesAndARefusedRowRollsBackAlone) {
  f.AddJoining(f.Id(1), "1130101");
  f.AddLeaving(f.Id(1), "1130501", "G");
  BatchChange join = Row(2, "join", f.Id(1), "1130501");
  join.endDate = "1140430";
  join.payment = "P";
  BatchChange transferIn = Row(3, "join", f.Id(2), "1130510");
  transferIn.name = "林美美";
  transferIn.category = "2";
  transferIn.levk = "1";
  transferIn.leve = "0200";
  transferIn.endDate = "1131231";
  transferIn.formerCase = "11204013800000000001";
  BatchChange salary = Row(4, "salary", f.Id(1), "1130510");
  salary.leve = "0210";
  BatchChange badPoint = Row(5, "salary", f.Id(1), "1130512");
  badPoint.leve = "0305";
  BatchChange early = Row(6, "early", f.Id(2), "");
  BatchChange back = Row(7, "return", f.Id(1), "1130520");
  BatchChange tooEarly = Row(8, "join", f.Id(3), "1060810");
  tooEarly.name = "張三";
  tooEarly.category = "1";
  tooEarly.levk = "1";
  tooEarly.leve = "0190";
  tooEarly.endDate = "1061231";
  BatchChange transfer = Row(9, "transfer", f.Id(1), "1130525");
  transfer.targetAgency = test::kOtherAgency;

  Transaction tx(f.db());
  BatchPoster poster(f.dm());
  BatchResult result = poster.PostAll({join, transferIn, salary, badPoint, early, back, tooEarly, transfer});
  tx.Commit();
  ASSERT_EQ(result.refusals.size(), 3u);
  EXPECT_EQ(result.refusals[0].row, 5u);
  EXPECT_EQ(result.refusals[0].message, "俸(薪)點「0305」不在11305的薪點表中");
  EXPECT_EQ(result.refusals[1].row, 6u);
  EXPECT_EQ(result.refusals[1].message, case_msg::kNotDeferred);
  EXPECT_EQ(result.refusals[2].row, 8u);
  EXPECT_EQ(result.refusals[2].message, case_msg::kStartTooEarly);
  ASSERT_EQ(result.posted.size(), 5u);
  ASSERT_TRUE(result.posted[0].caseEvent);
  const std::string sn = result.posted[0].caseEvent->SN;
  EXPECT_EQ(sn, std::string(kToday) + "3760000000001");
  const CaseRecord c = Case(sn);
  EXPECT_EQ(c.NAME, "王小明");  // from the roster
  EXPECT_EQ(c.POST_STYM, "11605");
  EXPECT_EQ(c.LEVE, "0210");
  EXPECT_EQ(c.HADDK + c.HADK1, "55");  // returned, then transferred
  EXPECT_EQ(c.RTNDT, "1130520");
  const std::vector<CaseEvent> events = ReadCaseEvents(f.db(), sn);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].HADDK + events[0].HADK1 + events[0].HNOTE, std::string("55") + test::kOtherAgency);
  const CaseRecord taken = Case(result.posted[1].caseEvent->SN);
  EXPECT_EQ(taken.SN_PRE, "11204013800000000001");
  EXPECT_EQ(taken.KIND, "2");
}

// Two joinings of one person and one date in a change file: the second is
// refused; a return dated before the start is refused; a taken-over case
// whose kind does not go with its category is refused for that, not for a
// point missing from the list of that pair.
TEST_F(CaseBatch, RowsThatWouldChargeTwiceOrRefundUnpaidDaysAreRefused) {
  BatchChange join = Row(2, "join", f.Id(1), "1130501");
  join.name = "王小明";
  join.category = "1";
  join.levk = "1";
  join.leve = "0190";
  join.endDate = "1131231";
  BatchChange again = join;
  again.row = 3;
  BatchChange back = Row(4, "return", f.Id(1), "1130430");
  BatchChange taken = join;
  taken.row = 5;
  taken.idno = f.Id(2);
  taken.levk = "3";
  taken.leve = "0200";
  taken.formerCase = "11204013800000000001";

  Transaction tx(f.db());
  BatchResult result = BatchPoster(f.dm()).PostAll({join, again, back, taken});
  tx.Commit();
  ASSERT_EQ(result.posted.size(), 1u);
  const std::string sn = result.posted[0].caseEvent->SN;
  ASSERT_EQ(result.refusals.size(), 3u);
  EXPECT_EQ(result.refusals[0].row, 3u);
  EXPECT_EQ(result.refusals[0].message, case_msg::CaseStillRunning(sn));
  EXPECT_EQ(result.refusals[1].row, 4u);
  EXPECT_EQ(result.refusals[1].message, case_msg::ExitBefore("1130501"));
  EXPECT_EQ(result.refusals[2].row, 5u);
  EXPECT_EQ(result.refusals[2].message, posting_msg::kKindMismatch);
  EXPECT_EQ(Count("select count(*) from NUR_MAIN"), 1);
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), 1);
}

}  // namespace
