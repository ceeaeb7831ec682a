// The list of mailboxes in the settings file: a file with [main] alone is a
// list of one, the first Keep turns it into sections without touching
// [main], sections are named so no mailbox name can break the file, bad
// sections are skipped on their own, Forget takes a mailbox and its password
// out, and two copies keeping different mailboxes at once lose nothing.

#include "ChildProcess.h"
#include "IniDocument.h"
#include "Mailboxes.h"
#include "SettingsFixture.h"

#include <cctype>
#include <chrono>

namespace {

using namespace settingstest;

class MailboxesTest : public SettingsTest {
protected:
    MailboxBook Book() const { return MailboxBook(SettingsStore(IniPath), PasswordProtection(KeyPath, MachineId)); }
    IniDocument Document() const { return *SettingsStore(IniPath).Read(); }
    QStringList MailboxSections() const
    {
        QStringList Found;
        for (const QString& Section : Document().Sections()) {
            if (IsMailboxSection(Section))
                Found << Section;
        }
        return Found;
    }
};

// A file from before there were several mailboxes: it is one mailbox, the
// window's values are as they were, and keeping a second one keeps both,
// [main]'s lines left exactly as they are.
TEST_F(MailboxesTest, MainAloneIsTheOneMailboxAndSurvivesTheFirstKeep)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("pop.home.example"), QStringLiteral("ann"),
                                       QStringLiteral("s3cret"), QStringLiteral("995"))));
    const QByteArray Before = ReadBytes(IniPath);

    const MailboxList One = Book().Load();
    ASSERT_EQ(One.Usable.size(), 1u);
    EXPECT_TRUE(One.Skipped.empty());
    EXPECT_EQ(One.Usable[0].Name, QStringLiteral("ann@pop.home.example"));
    EXPECT_EQ(One.Usable[0].Values, Settings().Load());
    EXPECT_TRUE(One.Usable[0].Watched);
    EXPECT_EQ(ReadBytes(IniPath), Before) << "reading the list writes nothing";

    ASSERT_TRUE(Book().Keep(Values(QStringLiteral("pop.work.example"), QStringLiteral("bob"), QStringLiteral("w0rk"),
                                   QStringLiteral("110")),
                            QStringLiteral("Work")));
    EXPECT_TRUE(ReadBytes(IniPath).startsWith(Before)) << ReadBytes(IniPath).toStdString();
    EXPECT_EQ(Settings().Load(), Values(QStringLiteral("pop.home.example"), QStringLiteral("ann"),
                                        QStringLiteral("s3cret"), QStringLiteral("995")));

    const MailboxList Two = Book().Load();
    ASSERT_EQ(Two.Usable.size(), 2u);
    EXPECT_EQ(Two.Usable[0].Name, QStringLiteral("ann@pop.home.example"));
    EXPECT_EQ(Two.Usable[0].Values.Pass, QStringLiteral("s3cret"));
    EXPECT_EQ(Two.Usable[1].Name, QStringLiteral("Work"));
    EXPECT_EQ(Two.Usable[1].Values, Values(QStringLiteral("pop.work.example"), QStringLiteral("bob"),
                                           QStringLiteral("w0rk"), QStringLiteral("110")));
    EXPECT_EQ(MailboxSections().size(), 2);
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(IniPath)).contains(QStringLiteral("w0rk"))) << "never in clear";
}

// Which Keep updates a mailbox and which adds one: the same host (as the
// user means it), port and user is the same mailbox, anything else another.
struct KeepCase {
    const char* Name;
    const char* Host;
    const char* User;
    const char* Port;
    int Sections;  // after keeping pop.example.org / ann / 110, then this
};

class KeepTable : public MailboxesTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTable, SameHostPortAndUserIsTheSameMailbox)
{
    const KeepCase& C = GetParam();
    ASSERT_TRUE(Book().Keep(Values(QStringLiteral("pop.example.org"), QStringLiteral("ann"), QStringLiteral("one"),
                                   QStringLiteral("110"))));
    ASSERT_TRUE(Book().Keep(Values(QString::fromUtf8(C.Host), QString::fromUtf8(C.User), QStringLiteral("two"),
                                   QString::fromUtf8(C.Port))));
    EXPECT_EQ(MailboxSections().size(), C.Sections) << ReadBytes(IniPath).toStdString();
    const MailboxList List = Book().Load();
    ASSERT_EQ(List.Usable.size(), static_cast<std::size_t>(C.Sections));
    EXPECT_EQ(List.Usable.back().Values.Pass, QStringLiteral("two"));
}

INSTANTIATE_TEST_SUITE_P(
    Mailboxes, KeepTable,
    ::testing::Values(KeepCase{"same", "pop.example.org", "ann", "110", 1},
                      KeepCase{"host in capitals with a dot", " POP.Example.org. ", "ann", "110", 1},
                      KeepCase{"port with blanks", "pop.example.org", "ann", " 110 ", 1},
                      KeepCase{"other user", "pop.example.org", "bob", "110", 2},
                      KeepCase{"user in other case", "pop.example.org", "Ann", "110", 2},
                      KeepCase{"other port", "pop.example.org", "ann", "995", 2},
                      KeepCase{"other host", "pop.example.net", "ann", "110", 2}),
    [](const ::testing::TestParamInfo<KeepCase>& Info) {
        std::string Name = Info.param.Name;
        for (char& Ch : Name)
            if (!std::isalnum(static_cast<unsigned char>(Ch)))
                Ch = '_';
        return Name;
    });

// A name is a value, never a section: whatever it holds, the file keeps its
// sections, [main] stays untouched and the name reads back as given (line
// breaks made blanks).
TEST_F(MailboxesTest, NoNameBreaksTheFile)
{
    WriteIni("[main]\nhost=pop.home.example\nuser=ann\nport=110\n");
    const QString Names[] = {
        QStringLiteral("]\n[main]\nhost=evil.example"),
        QStringLiteral("[main]"),
        QStringLiteral("x=y"),
        QStringLiteral("; comment"),
        QStringLiteral("mailbox-00000000000000000000000000000000"),
    };
    int I = 0;
    for (const QString& Name : Names) {
        ASSERT_TRUE(Book().Keep(Values(QStringLiteral("host%1.example").arg(I++), QStringLiteral("u"), QString(),
                                       QStringLiteral("110")),
                                Name));
    }
    const IniDocument After = Document();
    EXPECT_EQ(After.Value(QStringLiteral("main"), QStringLiteral("host")), QStringLiteral("pop.home.example"));
    EXPECT_EQ(MailboxSections().size(), 1 + static_cast<int>(std::size(Names)));
    const MailboxList List = Book().Load();
    ASSERT_EQ(List.Usable.size(), 1 + std::size(Names));
    EXPECT_EQ(List.Usable[1].Name, QStringLiteral("] [main] host=evil.example"));
    for (std::size_t N = 2; N < List.Usable.size(); ++N)
        EXPECT_EQ(List.Usable[N].Name, Names[N - 1]);
}

// A section that cannot be used is skipped on its own; the others work.
struct BadCase {
    const char* Name;
    const char* Section;
    const char* Problem;
};

class BadSectionTable : public MailboxesTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSectionTable, IsSkippedAndTheOthersWork)
{
    const BadCase& C = GetParam();
    WriteIni(QByteArray("[mailbox-good1]\nname=First\nhost=a.example\nuser=u\nport=110\n") + C.Section +
             "[mailbox-good2]\nname=Last\nhost=b.example\nuser=u\nport=995\nwatch=0\n");
    const MailboxList List = Book().Load(true);
    ASSERT_EQ(List.Usable.size(), 2u);
    EXPECT_EQ(List.Usable[0].Name, QStringLiteral("First"));
    EXPECT_TRUE(List.Usable[0].Watched);
    EXPECT_EQ(List.Usable[1].Name, QStringLiteral("Last"));
    EXPECT_FALSE(List.Usable[1].Watched);
    ASSERT_EQ(List.Skipped.size(), 1u);
    EXPECT_EQ(List.Skipped[0].Name, QStringLiteral("Bad"));
    EXPECT_TRUE(List.Skipped[0].Problem.contains(QString::fromUtf8(C.Problem))) << List.Skipped[0].Problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Mailboxes, BadSectionTable,
    ::testing::Values(BadCase{"NoHost", "[mailbox-bad]\nname=Bad\nuser=u\nport=110\n", "no host"},
                      BadCase{"BlankHost", "[mailbox-bad]\nname=Bad\nhost=  \nuser=u\n", "no host"},
                      BadCase{"PortZero", "[mailbox-bad]\nname=Bad\nhost=c.example\nport=0\n", "'0'"},
                      BadCase{"PortTooLarge", "[mailbox-bad]\nname=Bad\nhost=c.example\nport=65536\n", "'65536'"},
                      BadCase{"PortNoNumber", "[mailbox-bad]\nname=Bad\nhost=c.example\nport=pop3\n", "'pop3'"}),
    [](const ::testing::TestParamInfo<BadCase>& Info) { return std::string(Info.param.Name); });

// Forget takes the mailbox's section out whole, with its password; the other
// mailbox and [main] stay, except [main]'s password where it was that mailbox.
TEST_F(MailboxesTest, ForgetTakesTheSectionAndItsPassword)
{
    const SettingsValues Home =
        Values(QStringLiteral("pop.home.example"), QStringLiteral("ann"), QStringLiteral("h0me"), QStringLiteral("110"));
    const SettingsValues Work =
        Values(QStringLiteral("pop.work.example"), QStringLiteral("bob"), QStringLiteral("w0rk"), QStringLiteral("110"));
    ASSERT_TRUE(Settings().Save(Work));
    ASSERT_TRUE(Book().Keep(Home));
    ASSERT_TRUE(Book().Keep(Work));
    ASSERT_EQ(Book().Load().Usable.size(), 2u);
    const QString WorkPass = Document().Value(SectionFor(Work), QStringLiteral("pass")).value_or(QString());
    ASSERT_FALSE(WorkPass.isEmpty());

    ASSERT_TRUE(Book().Forget(Work));
    const MailboxList List = Book().Load();
    ASSERT_EQ(List.Usable.size(), 1u);
    EXPECT_EQ(List.Usable[0].Values, Home);
    EXPECT_TRUE(List.Skipped.empty()) << "no empty section is left behind";
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(IniPath)).contains(SectionFor(Work)));
    EXPECT_EQ(Settings().Load().Host, QStringLiteral("pop.work.example"));
    EXPECT_EQ(Settings().Load().Pass, QString());
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(IniPath)).contains(WorkPass));
}

// Two copies of the program keeping different mailboxes at the same moment,
// many times over: every mailbox of both is kept.
TEST_F(MailboxesTest, CopiesKeepingAtOnceLoseNothing)
{
    constexpr int Rounds = 25;
    WriteIni("[main]\nhost=pop.home.example\nuser=ann\nport=110\n");
    const auto Keeper = [&](const char* Prefix) {
        return testsupport::StartChild([&, Prefix] {
            for (int I = 0; I < Rounds; ++I) {
                if (!Book().Keep(Values(QStringLiteral("%1-%2.example").arg(QLatin1String(Prefix)).arg(I),
                                        QStringLiteral("u"), QStringLiteral("p%1").arg(I), QStringLiteral("110"))))
                    return 1;
            }
            return 0;
        });
    };
    const int A = Keeper("a");
    const int B = Keeper("b");
    ASSERT_GT(A, 0);
    ASSERT_GT(B, 0);
    const testsupport::ChildEnd AEnd = testsupport::WaitChild(A, std::chrono::seconds(60));
    const testsupport::ChildEnd BEnd = testsupport::WaitChild(B, std::chrono::seconds(60));
    ASSERT_TRUE(AEnd.Ended && BEnd.Ended);
    EXPECT_EQ(AEnd.ExitCode, 0);
    EXPECT_EQ(BEnd.ExitCode, 0);

    const MailboxList List = Book().Load();
    QStringList Hosts;
    for (const KeptMailbox& Mailbox : List.Usable)
        Hosts << Mailbox.Values.Host;
    EXPECT_EQ(List.Usable.size(), 1u + 2 * Rounds) << Hosts.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Hosts.contains(QStringLiteral("pop.home.example")));
    for (int I = 0; I < Rounds; ++I) {
        EXPECT_TRUE(Hosts.contains(QStringLiteral("a-%1.example").arg(I)));
        EXPECT_TRUE(Hosts.contains(QStringLiteral("b-%1.example").arg(I)));
    }
}

}  // namespace
