#include "AccountsHarness.h"

#include "accounts/ConnectivityMonitor.h"
#include "accounts/ProfileDiscovery.h"
#include "accounts/UsageAccounts.h"
#include "platform/Defaults.h"
#include "platform/ForeignError.h"
#include "platform/Paths.h"
#include "platform/Scheduler.h"
#include "platform/StrictJson.h"
#include "usage/ProviderClientError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <memory>

class UsageAccountsTest : public QObject {
    Q_OBJECT

private slots:
    // Seeding, saving and restoring

    void firstRunSeedsSavesAndBuildsIdleStores()
    {
        Harness h;
        QVERIFY(h.home.build(kFullHome));
        UsageAccounts& accounts = h.make();

        QCOMPARE(accounts.availableProviders(), (QList<UsageProvider> {UsageProvider::claude, UsageProvider::codex,
                                                                       UsageProvider::copilot,
                                                                       UsageProvider::antigravity}));
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"claude|{home}/.claude|По умолчанию|visible", "claude|{home}/.claude-work|Рабочий",
                               "codex|{home}/.codex|По умолчанию|visible", "copilot|{home}/.copilot|По умолчанию",
                               "antigravity|{home}/.gemini/antigravity-cli|По умолчанию"}));
        // Saved at once, keys sorted, compact.
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        QVERIFY(h.saved().startsWith(R"([{"configDirectory":)"));
        // One store per profile, visible or not; none runs before start.
        QCOMPARE(accounts.stores().size(), 5);
        for (const ProviderProfile& p : accounts.profiles()) {
            UsageStore* store = accounts.stores().value(p.id());
            QVERIFY(store);
            QVERIFY(!store->isStarted());
            QVERIFY(accounts.usage(p).isLoading);
        }
        h.scheduler.advance(3600);
        QVERIFY(h.fetchLog.isEmpty());
        QVERIFY(h.monitorsStarted.isEmpty());
    }

    void restartKeepsEveryChangeAndAddsNewFoldersHidden()
    {
        Harness h;
        QVERIFY(h.home.build(kFullHome));
        UsageAccounts& first = h.make();
        first.rename(h.named("Рабочий").id(), QStringLiteral("Работа"));
        first.setVisible(true, h.named("Работа").id());
        first.setVisible(false, h.named(QStringLiteral("По умолчанию")).id()); // the first Claude Code folder
        const ProviderProfile agy = first.profiles().last();
        first.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, true, agy.id());
        h.copilotAnswers.insert(h.home.path(".copilot"),
                                Result<AccountList>::success({account("github.com", "octocat")}));
        first.refreshCopilotAccounts();
        h.settle();
        const QList<ProviderProfile> before = first.profiles();
        QCOMPARE(h.home.describe(before).last(), QStringLiteral("copilot|{home}/.copilot|octocat"));

        QVERIFY(h.home.build({"f:.codex-new/config.toml"}));
        UsageAccounts& second = h.restart();
        QCOMPARE(second.profiles().mid(0, before.size()), before);
        QCOMPARE(h.home.describe(second.profiles().mid(before.size())),
                 QStringList {"codex|{home}/.codex-new|new"});
        QCOMPARE(second.profiles().at(before.size() - 2).hiddenAntigravityGroups,
                 (std::optional(std::set {AntigravityQuotaGroup::gemini})));
        QCOMPARE(second.profiles().last().accountIdentifier, std::nullopt);
        QCOMPARE(second.profiles().at(before.size() - 1).accountIdentifier, accountId("github.com", "octocat"));
        // The loaded path saves again, with the new folder.
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(second.profiles()));
    }

    void loadedListDropsDuplicatesAndRetainsProvidersNotOffered_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QStringList>("retained");
        QTest::newRow("direct") << int(AppDistributionChannel::direct)
                                << QStringList {"codex|{home}/.codex|A|visible", "claude|{home}/.claude-x|B"}
                                << QStringList {};
        QTest::newRow("app store offers nothing")
            << int(AppDistributionChannel::appStore) << QStringList {}
            << QStringList {"codex|{home}/.codex|A|visible", "claude|{home}/.claude-x|B"};
    }

    void loadedListDropsDuplicatesAndRetainsProvidersNotOffered()
    {
        QFETCH(int, channel);
        QFETCH(QStringList, profiles);
        QFETCH(QStringList, retained);
        Harness h;
        const ProviderProfile a = h.profile(UsageProvider::codex, ".codex", "A", true);
        ProviderProfile duplicate = a;
        duplicate.name = QStringLiteral("A again");
        const ProviderProfile b = h.profile(UsageProvider::claude, ".claude-x", "B", false);
        h.saveList({a, duplicate, b});

        UsageAccounts& accounts = h.make(AppDistributionChannel(channel));
        QCOMPARE(h.home.describe(accounts.profiles()), profiles);
        QCOMPARE(h.home.describe(accounts.retainedProfiles()), retained);
        QCOMPARE(accounts.stores().size(), profiles.size());
        // The next save writes each entry once, offered ones first.
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList({a, b}));
        accounts.start();
        QCOMPARE(h.watcherFolders.size(), channel == int(AppDistributionChannel::direct) ? 1 : 0);
    }

    void unreadableListIsSeededAndKeptAside_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("earlierBackup");
        QTest::addColumn<QByteArray>("expectedBackup");
        const QByteArray newer
            = R"([{"provider":"codex","configDirectory":"/h/.codex","name":"a","isVisible":true},)"
              R"({"provider":"gemini","configDirectory":"/h/.gemini","name":"b","isVisible":true}])";
        const QByteArray damaged = R"([{"provider":"codex","configDirectory":"/h/.codex","isVisible":true}])";
        QTest::newRow("entry of a newer version") << QVariant(newer) << QByteArray() << newer;
        QTest::newRow("damaged entry") << QVariant(damaged) << QByteArray() << damaged;
        QTest::newRow("not JSON") << QVariant(QByteArray("\x01\x02")) << QByteArray() << QByteArray("\x01\x02");
        QTest::newRow("text instead of data") << QVariant(QStringLiteral("[oops")) << QByteArray() << QByteArray("[oops");
        QTest::newRow("an earlier backup is never overwritten")
            << QVariant(damaged) << QByteArray("first damage") << QByteArray("first damage");
    }

    void unreadableListIsSeededAndKeptAside()
    {
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, earlierBackup);
        QFETCH(QByteArray, expectedBackup);
        Harness h;
        QVERIFY(h.home.build({"f:.codex/auth.json", "f:.codex-umbo/auth.json"}));
        h.defaults->setString(UsageAccounts::kSelectedAccountKey, QStringLiteral("work"));
        if (stored.typeId() == QMetaType::QByteArray)
            h.defaults->setData(UsageAccounts::kProfilesKey, stored.toByteArray());
        else
            h.defaults->setString(UsageAccounts::kProfilesKey, stored.toString());
        if (!earlierBackup.isEmpty())
            h.defaults->setData(UsageAccounts::kProfilesBackupKey, earlierBackup);

        UsageAccounts& accounts = h.make();
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"codex|{home}/.codex|По умолчанию", "codex|{home}/.codex-umbo|Рабочий|visible"}));
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        QCOMPARE(h.defaults->data(UsageAccounts::kProfilesBackupKey), std::optional(expectedBackup));
    }

    void readableListLeavesNoBackup()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "A", true)});
        h.make();
        QVERIFY(!h.defaults->contains(UsageAccounts::kProfilesBackupKey));
        Harness empty;
        empty.make();
        QVERIFY(!empty.defaults->contains(UsageAccounts::kProfilesBackupKey));
        QCOMPARE(empty.saved(), QByteArray("[]"));
    }

    // Stores

    void startRunsTheVisibleStoresOnly()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true),
                    h.profile(UsageProvider::claude, ".claude-a", "claude", false),
                    h.profile(UsageProvider::antigravity, ".gemini/antigravity-cli", "agy", true)});
        UsageAccounts& accounts = h.make();
        accounts.start();
        accounts.start();
        h.settle();
        QCOMPARE(h.fetchLog, (QStringList {"codex", "agy"}));
        QCOMPARE(h.monitorsStarted, QStringList {"codex"}); // Antigravity runs without the monitor
        QCOMPARE(h.watcherFolders, QStringList {paths::statusLineFolder(h.home.home(), h.environment)});
        QVERIFY(accounts.watcher());
        QVERIFY(!h.storeOf("claude")->isStarted());

        accounts.stop();
        QVERIFY(!accounts.watcher());
        QCOMPARE(accounts.stores().size(), 3);
        for (UsageStore* store : accounts.stores())
            QVERIFY(!store->isStarted());
        h.scheduler.advance(3600);
        QCOMPARE(h.fetchLog.size(), 2);

        accounts.start();
        h.settle();
        QCOMPARE(h.fetchLog, (QStringList {"codex", "agy", "codex", "agy"}));
        QVERIFY(accounts.watcher());
    }

    void visibilityStartsAndStopsStores()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        QSignalSpy storesChanged(&accounts, &UsageAccounts::storesChanged);

        // Before start a visible profile gets a store but no run.
        QVERIFY(h.home.build({"d:.copilot-x"}));
        const ProviderProfile added = accounts.addProfileFolder(h.home.path(".copilot-x"), UsageProvider::copilot);
        accounts.setVisible(true, added.id());
        h.settle();
        QCOMPARE(storesChanged.count(), 1);
        QVERIFY(h.fetchLog.isEmpty());

        accounts.start();
        h.settle();
        QCOMPARE(h.fetchLog, (QStringList {"codex", "x"}));

        accounts.setVisible(false, added.id());
        UsageStore* store = accounts.stores().value(added.id());
        QVERIFY(store && !store->isStarted());
        // Hidden: keeps its last usage, refreshes no more.
        QCOMPARE(accounts.usage(added).windows.size(), 1);
        QVERIFY(!accounts.usage(added).isLoading);
        h.scheduler.advance(3600);
        QCOMPARE(h.fetchLog.count("x"), 1);

        accounts.setVisible(true, added.id());
        h.settle();
        QCOMPARE(h.fetchLog.count("x"), 2);
        QCOMPARE(accounts.stores().size(), 2);
        QCOMPARE(storesChanged.count(), 1);
    }

    void hidingEndsAFetchStartedBeforeStart()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        QList<bool> results;
        accounts.refresh(h.named("codex"), false, [&](bool ok) { results << ok; });
        QVERIFY(h.storeOf("codex")->isRefreshing());
        accounts.setVisible(false, h.named("codex").id());
        QVERIFY(!h.storeOf("codex")->isRefreshing());
        h.scheduler.drainPosted();
        QCOMPARE(results, QList<bool> {false});
        QVERIFY(!accounts.usage(h.named("codex")).isLoading);
        QVERIFY(accounts.usage(h.named("codex")).windows.isEmpty()); // the late answer was dropped
    }

    void newCodexStoreShowsItsSnapshotWhileLoading()
    {
        Harness h;
        const ProviderProfile codex = h.profile(UsageProvider::codex, ".codex", "codex", true);
        h.saveList({codex});
        ProviderUsage snapshot = h.cleanUsage(UsageProvider::codex, 600);
        snapshot.planName = QStringLiteral("Plus");
        h.defaults->setData(QStringLiteral("usageSnapshot.v3.") + codex.id() + QStringLiteral(".codex"),
                            json::serialize(snapshot.toJson()));
        UsageAccounts& accounts = h.make();
        const ProviderUsage shown = accounts.usage(codex);
        QCOMPARE(shown.planName, std::optional(QStringLiteral("Plus")));
        QCOMPARE(shown.windows, snapshot.windows);
        QVERIFY(shown.isLoading);
    }

    void codexUsageReachesTheHandler()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true),
                    h.profile(UsageProvider::copilot, ".copilot", "copilot", true)});
        QList<ProviderUsage> seen;
        UsageAccounts::Operations ops = h.operations();
        ops.codexUsageChanged = [&seen](const ProviderUsage& u) { seen.append(u); };
        UsageAccounts accounts(*h.defaults, h.home.home(), {}, h.scheduler, AppDistributionChannel::direct, ops);
        accounts.start();
        h.settle();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last().provider, UsageProvider::codex);
        QVERIFY(!seen.last().isLoading);
    }

    // Queries

    void usageOfAProfile()
    {
        Harness h;
        ProviderProfile agy = h.profile(UsageProvider::antigravity, ".gemini/antigravity-cli", "agy", true);
        h.saveList({agy});
        ProviderUsage full = h.cleanUsage(UsageProvider::antigravity);
        full.windows = {window("gemini-pro"), window("3p-claude"), window("other")};
        h.outcomes.insert("agy", [full](const ProviderProfile&) { return Result<ProviderUsage>::success(full); });
        UsageAccounts& accounts = h.make();

        // No store yet: the loading placeholder of the provider.
        const ProviderProfile stranger = h.profile(UsageProvider::copilot, ".copilot-none", "none", true);
        QCOMPARE(accounts.usage(stranger), [] {
            ProviderUsage u = ProviderUsage::placeholder(UsageProvider::copilot);
            u.isLoading = true;
            return u;
        }());

        accounts.start();
        h.settle();
        QCOMPARE(accounts.usage(agy).windows.size(), 3);
        // An older copy of the profile sees the current hidden groups.
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, true, agy.id());
        QCOMPARE(accounts.usage(agy).windows, (QList<UsageWindow> {window("3p-claude"), window("other")}));
    }

    void visibleProfilesByProviderKeepListOrderWithinAProvider()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex-a", "A", true),
                    h.profile(UsageProvider::antigravity, ".gemini/antigravity-cli", "D", true),
                    h.profile(UsageProvider::claude, ".claude-b", "B", true),
                    h.profile(UsageProvider::copilot, ".copilot", "hidden", false),
                    h.profile(UsageProvider::codex, ".codex-c", "C", true)});
        UsageAccounts& accounts = h.make();
        QStringList names;
        for (const ProviderProfile& p : accounts.visibleProfilesByProvider())
            names << p.name;
        QCOMPARE(names, (QStringList {"B", "A", "C", "D"}));
        QCOMPARE(accounts.visibleProfiles().size(), 4);
        QVERIFY(accounts.isProfileVisible(h.named("A").id()));
        QVERIFY(!accounts.isProfileVisible(h.named("hidden").id()));
        QVERIFY(!accounts.isProfileVisible(QStringLiteral("nope")));
    }

    void summaryFlags_data()
    {
        QTest::addColumn<QStringList>("outcomes"); // one per visible profile
        QTest::addColumn<double>("lastUpdatedAge"); // -1: none
        QTest::addColumn<bool>("hasErrors");
        QTest::addColumn<bool>("recovering");

        QTest::newRow("two fresh: the older date") << QStringList {"fresh:60", "fresh:10"} << 60.0 << false << false;
        QTest::newRow("one error") << QStringList {"fresh:10", "error"} << -1.0 << true << true;
        QTest::newRow("one thrown") << QStringList {"thrown", "fresh:10"} << -1.0 << true << true;
        QTest::newRow("one stale") << QStringList {"stale", "fresh:10"} << -1.0 << false << false;
        QTest::newRow("one without a date") << QStringList {"undated", "fresh:10"} << -1.0 << false << false;
        QTest::newRow("no visible profile") << QStringList {} << -1.0 << false << false;
    }

    void summaryFlags()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(double, lastUpdatedAge);
        QFETCH(bool, hasErrors);
        QFETCH(bool, recovering);
        Harness h;
        QList<ProviderProfile> list {h.profile(UsageProvider::copilot, ".copilot-hidden", "hidden", false)};
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            const QString name = QString::number(i);
            list << h.profile(UsageProvider::copilot, ".copilot-" + name, name, true);
            const QString kind = outcomes.at(i);
            h.outcomes.insert(name, [&h, kind](const ProviderProfile&) {
                ProviderUsage u = h.cleanUsage(UsageProvider::copilot, kind.section(':', 1).toDouble());
                if (kind == "thrown")
                    return Result<ProviderUsage>::failure(
                        std::make_exception_ptr(ProviderClientError::requestFailed("Сбой")));
                if (kind == "error")
                    u.errorMessage = QStringLiteral("Ошибка");
                if (kind == "stale")
                    u.isStale = true;
                if (kind == "undated")
                    u.updatedAt.reset();
                return Result<ProviderUsage>::success(u);
            });
        }
        // A hidden profile with an error counts for nothing.
        h.outcomes.insert("hidden", [](const ProviderProfile&) {
            return Result<ProviderUsage>::failure(std::make_exception_ptr(ProviderClientError::timedOut("t")));
        });
        h.saveList(list);
        UsageAccounts& accounts = h.make();
        const Timestamp start = h.scheduler.now();
        accounts.start();
        QVERIFY(accounts.isRefreshing() == false);
        h.scheduler.advance(0);
        QCOMPARE(accounts.hasConnectionErrors(), hasErrors);
        QCOMPARE(accounts.isRecoveringConnection(), recovering);
        QVERIFY(!accounts.isRefreshing());
        if (lastUpdatedAge < 0)
            QCOMPARE(accounts.lastUpdated(), std::nullopt);
        else
            QCOMPARE(accounts.lastUpdated(), std::optional(start.adding(-lastUpdatedAge)));
    }

    void isRefreshingFollowsVisibleStores()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::copilot, ".copilot", "c", true)});
        UsageAccounts& accounts = h.make();
        accounts.start();
        h.scheduler.advance(0.0);
        accounts.refresh(h.named("c"), true);
        QVERIFY(accounts.isRefreshing());
        h.scheduler.drainPosted();
        QVERIFY(!accounts.isRefreshing());
    }

    // Refresh

    void refreshOfOneProfile()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "shown", true),
                    h.profile(UsageProvider::claude, ".claude-x", "hidden", false)});
        UsageAccounts& accounts = h.make();
        QList<bool> results;
        accounts.refresh(h.named("hidden"), true, [&](bool ok) { results << ok; });
        accounts.refresh(h.profile(UsageProvider::codex, ".codex-gone", "gone", true), true,
                         [&](bool ok) { results << ok; });
        QVERIFY(results.isEmpty()); // answered later, never inside the call
        h.scheduler.drainPosted();
        QCOMPARE(results, (QList<bool> {false, false}));
        QVERIFY(h.fetchLog.isEmpty());

        accounts.refresh(h.named("shown"), true, [&](bool ok) { results << ok; });
        h.scheduler.drainPosted();
        QCOMPARE(results, (QList<bool> {false, false, true}));
        QCOMPARE(h.fetchLog, QStringList {"shown!"});
    }

    void refreshAllJoinsEveryVisibleProfile_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<int>("visible");
        QTest::addColumn<bool>("expected");
        QTest::newRow("none visible") << QStringList {} << 0 << true;
        QTest::newRow("all clean") << QStringList {} << 3 << true;
        QTest::newRow("one fails") << QStringList {"1"} << 3 << false;
    }

    void refreshAllJoinsEveryVisibleProfile()
    {
        QFETCH(QStringList, failing);
        QFETCH(int, visible);
        QFETCH(bool, expected);
        Harness h;
        QList<ProviderProfile> list {h.profile(UsageProvider::codex, ".codex-h", "h", false)};
        for (int i = 0; i < visible; ++i)
            list << h.profile(UsageProvider::codex, ".codex-" + QString::number(i), QString::number(i), true);
        for (const QString& name : failing) {
            h.outcomes.insert(name, [](const ProviderProfile&) {
                return Result<ProviderUsage>::failure(std::make_exception_ptr(ProviderClientError::timedOut("t")));
            });
        }
        h.saveList(list);
        UsageAccounts& accounts = h.make();
        QList<bool> results;
        accounts.refreshAll(false, [&](bool ok) { results << ok; });
        QVERIFY(results.isEmpty());
        h.scheduler.drainPosted();
        QCOMPARE(results, QList<bool> {expected});
        QCOMPARE(h.fetchLog.size(), visible);
        QVERIFY(!h.fetchLog.contains("h"));
    }

    void answersAfterTheRegistryIsGoneAreDropped()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "a", true),
                    h.profile(UsageProvider::copilot, ".copilot", "c", false)});
        UsageAccounts& accounts = h.make();
        int calls = 0;
        accounts.refreshAll(true, [&](bool) { ++calls; });
        accounts.refresh(h.profile(UsageProvider::codex, ".codex-gone", "gone", true), false, [&](bool) { ++calls; });
        h.copilotManual = true;
        accounts.refreshCopilotAccounts([&] { ++calls; });
        h.accounts.reset();
        h.answerCopilot(Result<AccountList>::success({account("github.com", "late")}));
        h.scheduler.advance(10);
        QCOMPARE(calls, 0);
    }

    // Copilot accounts

    void copilotMergeTurnsFolderProfilesIntoAccountProfiles()
    {
        Harness h;
        QVERIFY(h.home.build({"f:.copilot/config.json", "f:.copilot-work/config.json", "d:{root}/real-copilot",
                              "l:{root}/linked-copilot=>{root}/real-copilot"}));
        h.saveList({h.profile(UsageProvider::copilot, ".copilot", "folder", false),
                    h.profile(UsageProvider::copilot, ".copilot-work", "shown folder", true),
                    ProviderProfile {UsageProvider::copilot, h.home.root() + "/linked-copilot", "linked", false, {}, {}}});
        h.copilotAnswers.insert(h.home.path(".copilot"), Result<AccountList>::success(
                                                             {account("github.com", "octocat"), account("ghe.io", "mona")}));
        h.copilotAnswers.insert(h.home.path(".copilot-work"),
                                Result<AccountList>::success({account("github.com", "worker")}));
        h.copilotAnswers.insert(h.home.root() + "/linked-copilot",
                                Result<AccountList>::success({account("github.com", "linked")}));
        UsageAccounts& accounts = h.make();
        QSignalSpy changed(&accounts, &UsageAccounts::profilesChanged);

        bool done = false;
        accounts.refreshCopilotAccounts([&] { done = true; });
        h.settle();
        QVERIFY(done);
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"copilot|{home}/.copilot-work|shown folder|visible", "copilot|{home}/.copilot|octocat",
                               "copilot|{home}/.copilot|mona", "copilot|{home}/.copilot-work|worker",
                               "copilot|{root}/real-copilot|linked"}));
        QCOMPARE(accounts.profiles().at(2).accountIdentifier, std::optional(accountId("ghe.io", "mona")));
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        QCOMPARE(accounts.stores().size(), 7); // stores of the removed folder profiles stay
        QCOMPARE(accounts.discoveryError(), std::nullopt);

        // Again: nothing new, the same list saved, no change published.
        const int changes = changed.count();
        const QByteArray saved = h.saved();
        h.copilotLog.clear();
        accounts.refreshCopilotAccounts();
        h.settle();
        QCOMPARE(h.saved(), saved);
        QCOMPARE(changed.count(), changes);
        QCOMPARE(h.copilotLog.size(), 3); // every folder, with or without account
    }

    void copilotListingFailureIsRedactedAndTheMergeGoesOn()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::copilot, ".copilot-a", "a", false),
                    h.profile(UsageProvider::copilot, ".copilot-b", "b", false)});
        h.copilotAnswers.insert(h.home.path(".copilot-a"),
                                Result<AccountList>::failure(std::make_exception_ptr(ProviderClientError::requestFailed(
                                    "copilot: Authorization: Bearer gho_abcdefABCDEF0123456789 отклонён"))));
        h.copilotAnswers.insert(h.home.path(".copilot-b"),
                                Result<AccountList>::success({account("github.com", "octocat")}));
        UsageAccounts& accounts = h.make();
        QSignalSpy errorChanged(&accounts, &UsageAccounts::discoveryErrorChanged);
        accounts.refreshCopilotAccounts();
        h.settle();
        QCOMPARE(accounts.discoveryError(), std::optional(QStringLiteral("copilot: Authorization: [redacted] отклонён")));
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"copilot|{home}/.copilot-a|a", "copilot|{home}/.copilot-b|octocat"}));
        QCOMPARE(errorChanged.count(), 1);

        // The next merge clears the error first.
        h.copilotAnswers.remove(h.home.path(".copilot-a"));
        accounts.refreshCopilotAccounts();
        h.settle();
        QCOMPARE(accounts.discoveryError(), std::nullopt);
        QCOMPARE(errorChanged.count(), 2);
    }

    void copilotMergeKeepsChangesMadeWhileItWaits()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::copilot, ".copilot", "folder", false),
                    h.profile(UsageProvider::codex, ".codex", "codex", true)});
        h.copilotManual = true;
        UsageAccounts& accounts = h.make();
        accounts.refreshCopilotAccounts();
        QCOMPARE(h.copilotPending.size(), std::size_t(1));
        accounts.rename(h.named("codex").id(), QStringLiteral("renamed"));
        accounts.setVisible(false, h.named("renamed").id());
        h.answerCopilot(Result<AccountList>::success({account("github.com", "octocat")}));
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"codex|{home}/.codex|renamed", "copilot|{home}/.copilot|octocat"}));
    }

    void copilotMergesNeverOverlap()
    {
        Harness h;
        QVERIFY(h.home.build({"d:.copilot-late"}));
        h.saveList({h.profile(UsageProvider::copilot, ".copilot-a", "a", false),
                    h.profile(UsageProvider::copilot, ".copilot-b", "b", false)});
        h.copilotManual = true;
        UsageAccounts& accounts = h.make();
        QStringList done;
        accounts.refreshCopilotAccounts([&] { done << "first"; });
        // A profile search adds a folder while the first merge runs; the settings
        // window then asks again, twice.
        accounts.addProfileFolder(h.home.path(".copilot-late"), UsageProvider::copilot);
        accounts.refreshCopilotAccounts([&] { done << "second"; });
        accounts.refreshCopilotAccounts([&] { done << "third"; });
        QCOMPARE(h.copilotPending.size(), std::size_t(1));

        h.answerCopilot(Result<AccountList>::success({}));
        h.answerCopilot(Result<AccountList>::success({}));
        h.settle();
        QCOMPARE(done, QStringList {"first"});
        // One follow-up serves both later requests and sees the new folder.
        while (!h.copilotPending.empty())
            h.answerCopilot(Result<AccountList>::success({}));
        h.settle();
        QCOMPARE(done, (QStringList {"first", "second", "third"}));
        QCOMPARE(h.copilotMostOpen, 1);
        QCOMPARE(h.copilotLog, (QStringList {"{home}/.copilot-a", "{home}/.copilot-b", "{home}/.copilot-a",
                                             "{home}/.copilot-b", "{home}/.copilot-late"}));
    }

    void copilotMergeWithoutCopilotFolders()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        bool done = false;
        accounts.refreshCopilotAccounts([&] { done = true; });
        QVERIFY(!done);
        h.scheduler.drainPosted();
        QVERIFY(done);
        QVERIFY(h.copilotLog.isEmpty());
    }

    // Changes

    void addProfileFolder_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("expected"); // the profile, or "error:<code>"
        QTest::newRow("a folder") << QStringList {"d:.codex-personal"} << "{home}/.codex-personal"
                                  << int(UsageProvider::codex) << "codex|{home}/.codex-personal|Личный";
        QTest::newRow("trailing slash") << QStringList {"d:.codex-personal"} << "{home}/.codex-personal/"
                                        << int(UsageProvider::codex) << "codex|{home}/.codex-personal|Личный";
        // Named by the link, stored by its target.
        QTest::newRow("a link to a folder")
            << QStringList {"d:{root}/real", "l:.claude-work=>{root}/real"} << "{home}/.claude-work"
            << int(UsageProvider::claude) << "claude|{root}/real|Рабочий";
        QTest::newRow("missing") << QStringList {} << "{home}/.codex-none" << int(UsageProvider::codex)
                                 << "error:260";
        QTest::newRow("a plain file") << QStringList {"f:.codex-file"} << "{home}/.codex-file"
                                      << int(UsageProvider::codex) << "error:260";
        QTest::newRow("a dangling link") << QStringList {"l:.codex-x=>{root}/none"} << "{home}/.codex-x"
                                         << int(UsageProvider::codex) << "error:260";
    }

    void addProfileFolder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, folder);
        QFETCH(int, provider);
        QFETCH(QString, expected);
        Harness h;
        QVERIFY(h.home.build(entries));
        UsageAccounts& accounts = h.make();
        const QByteArray before = h.saved();
        if (expected.startsWith("error:")) {
            try {
                accounts.addProfileFolder(h.home.expand(folder), UsageProvider(provider));
                QFAIL("no error");
            } catch (const ForeignError& e) {
                QCOMPARE(e.domain(), ForeignError::kCocoaDomain);
                QCOMPARE(QString::number(e.code()), expected.mid(6));
            }
            QCOMPARE(h.saved(), before);
            QVERIFY(accounts.profiles().isEmpty());
            return;
        }
        const ProviderProfile added = accounts.addProfileFolder(h.home.expand(folder), UsageProvider(provider));
        QCOMPARE(h.home.describe(added), expected);
        QCOMPARE(accounts.profiles(), QList<ProviderProfile> {added});
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList({added}));
        QVERIFY(accounts.stores().contains(added.id()));

        // The same folder again: the existing profile, nothing saved.
        accounts.rename(added.id(), QStringLiteral("renamed"));
        h.defaults->setData(UsageAccounts::kProfilesKey, "sentinel");
        const ProviderProfile again = accounts.addProfileFolder(h.home.expand(folder), UsageProvider(provider));
        QCOMPARE(again.name, QStringLiteral("renamed"));
        QCOMPARE(accounts.profiles().size(), 1);
        QCOMPARE(h.saved(), QByteArray("sentinel"));
    }

    void providersNotOfferedAreRefused_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("message");
        QTest::newRow("codex") << int(UsageProvider::codex) << "Codex недоступен в этой сборке Vantorel.";
        QTest::newRow("claude") << int(UsageProvider::claude) << "Claude недоступен в этой сборке Vantorel.";
        QTest::newRow("copilot") << int(UsageProvider::copilot) << "Copilot недоступен в этой сборке Vantorel.";
        QTest::newRow("antigravity") << int(UsageProvider::antigravity)
                                     << "Antigravity недоступен в этой сборке Vantorel.";
    }

    void providersNotOfferedAreRefused()
    {
        QFETCH(int, provider);
        QFETCH(QString, message);
        Harness h;
        QVERIFY(h.home.build({"d:.folder"}));
        UsageAccounts& accounts = h.make(AppDistributionChannel::appStore);
        try {
            accounts.addProfileFolder(h.home.path(".folder"), UsageProvider(provider));
            QFAIL("no error");
        } catch (const UsageAccounts::DistributionError& e) {
            QCOMPARE(e.provider(), UsageProvider(provider));
            QCOMPARE(e.description(), message);
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QCOMPARE(h.saved(), QByteArray("[]"));
    }

    void renameCutsAtEightyCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::newRow("short, untrimmed") << " Мой " << " Мой ";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("100 letters") << QString(100, 'x') << QString(80, 'x');
        QTest::newRow("80 emoji clusters kept whole") << family.repeated(90) << family.repeated(80);
    }

    void renameCutsAtEightyCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        QSignalSpy changed(&accounts, &UsageAccounts::profilesChanged);
        const QString id = h.named("codex").id();
        accounts.rename(id, name);
        QCOMPARE(accounts.profiles().first().name, stored);
        QCOMPARE(accounts.profiles().first().id(), id);
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        accounts.rename(id, name);
        QCOMPARE(changed.count(), 1);
    }

    void unknownIdsChangeNothing()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        QSignalSpy changed(&accounts, &UsageAccounts::profilesChanged);
        h.defaults->setData(UsageAccounts::kProfilesKey, "sentinel");
        accounts.rename("nope", "x");
        accounts.setVisible(false, "nope");
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, true, "nope");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h.saved(), QByteArray("sentinel"));
    }

    void setVisibleSavesEvenWithoutChange()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        QSignalSpy changed(&accounts, &UsageAccounts::profilesChanged);
        h.defaults->setData(UsageAccounts::kProfilesKey, "sentinel");
        accounts.setVisible(true, h.named("codex").id());
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        QCOMPARE(changed.count(), 0);
    }

    void antigravityGroupsHideAndShow()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::antigravity, ".gemini/antigravity-cli", "agy", true),
                    h.profile(UsageProvider::codex, ".codex", "codex", true)});
        UsageAccounts& accounts = h.make();
        const QString agy = h.named("agy").id();
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, true, agy);
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::claudeAndGPT, true, agy);
        QCOMPARE(h.named("agy").hiddenAntigravityGroups,
                 (std::optional(std::set {AntigravityQuotaGroup::gemini, AntigravityQuotaGroup::claudeAndGPT})));
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, false, agy);
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::claudeAndGPT, false, agy);
        QCOMPARE(h.named("agy").hiddenAntigravityGroups, (std::optional(std::set<AntigravityQuotaGroup> {})));
        QVERIFY(h.saved().contains(R"("hiddenAntigravityGroups":[])"));

        // Only Antigravity profiles have groups.
        accounts.setAntigravityGroupHidden(AntigravityQuotaGroup::gemini, true, h.named("codex").id());
        QCOMPARE(h.named("codex").hiddenAntigravityGroups, std::nullopt);
    }

    void discoverProfilesAppendsNewFoldersHidden()
    {
        Harness h;
        QVERIFY(h.home.build({"f:.codex/auth.json"}));
        UsageAccounts& accounts = h.make();
        accounts.start();
        h.settle();
        accounts.rename(h.named(QStringLiteral("По умолчанию")).id(), QStringLiteral("main"));
        QVERIFY(h.home.build({"f:.codex-2/auth.json", "f:.claude-work/settings.json"}));
        accounts.discoverProfiles();
        QCOMPARE(h.home.describe(accounts.profiles()),
                 (QStringList {"codex|{home}/.codex|main|visible", "claude|{home}/.claude-work|Рабочий",
                               "codex|{home}/.codex-2|2"}));
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
        QCOMPARE(accounts.stores().size(), 3);

        // Saves even when nothing is new.
        h.defaults->setData(UsageAccounts::kProfilesKey, "sentinel");
        accounts.discoverProfiles();
        QCOMPARE(h.saved(), ProfileDiscovery::encodeProfileList(accounts.profiles()));
    }

    // Codex reset hooks

    void codexResetHooks()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex-a", "a", true),
                    h.profile(UsageProvider::codex, ".codex-b", "b", false),
                    h.profile(UsageProvider::claude, ".claude-c", "c", true),
                    h.profile(UsageProvider::codex, ".codex-d", "d", true)});
        for (const char* name : {"a", "b"}) {
            h.outcomes.insert(name, [&h](const ProviderProfile&) {
                ProviderUsage u = h.cleanUsage(UsageProvider::codex);
                u.codexAccountID = QStringLiteral("acct-1");
                return Result<ProviderUsage>::success(u);
            });
        }
        UsageAccounts& accounts = h.make();
        accounts.start();
        h.settle();
        accounts.setVisible(true, h.named("b").id());
        h.settle();
        accounts.setVisible(false, h.named("b").id());

        QVERIFY(!accounts.codexResetPlan(h.named("b").id(), "acct-1"));
        QCOMPARE(accounts.codexResetPlan(h.named("c").id(), "acct-1")->profile.name, QStringLiteral("c"));
        const auto plan = accounts.codexResetPlan(h.named("a").id(), "acct-1");
        QVERIFY(plan);
        QCOMPARE(plan->profile, h.named("a"));
        QCOMPARE(plan->usage, accounts.usage(h.named("a")));
        QCOMPARE(plan->codexStores, (QList<UsageStore*> {h.storeOf("a"), h.storeOf("b"), h.storeOf("d")}));
        QCOMPARE(plan->sameAccountStores, (QList<UsageStore*> {h.storeOf("a"), h.storeOf("b")}));

        accounts.beginCodexReset(plan->codexStores);
        for (UsageStore* store : plan->codexStores)
            QVERIFY(store->resetInProgress());
        CodexResetResult result {CodexResetOutcome::reset, h.cleanUsage(UsageProvider::codex), std::nullopt};
        accounts.finishCodexReset(result, plan->codexStores, {h.storeOf("a")});
        QCOMPARE(h.storeOf("a")->postResetRefreshes(), 3);
        QCOMPARE(h.storeOf("b")->postResetRefreshes(), 0);
        for (UsageStore* store : plan->codexStores)
            QVERIFY(!store->resetInProgress());

        // An empty second list ends the reset everywhere, applying nothing.
        accounts.beginCodexReset(plan->codexStores);
        accounts.finishCodexReset(result, plan->codexStores, {});
        for (UsageStore* store : plan->codexStores)
            QVERIFY(!store->resetInProgress());
        QCOMPARE(h.storeOf("a")->postResetRefreshes(), 3);
    }

    void codexResetRefusedWithoutCodex()
    {
        Harness h;
        h.saveList({h.profile(UsageProvider::codex, ".codex", "a", true)});
        UsageAccounts& accounts = h.make(AppDistributionChannel::appStore);
        const ProviderProfile codex {UsageProvider::codex, h.home.path(".codex"), "a", true, {}, {}};
        QVERIFY(!accounts.codexResetPlan(codex.id(), "acct"));
    }

    void codexEnvironmentOfAScope()
    {
        const ProcessEnvironment work = UsageAccounts::codexEnvironment(AccountScope::work);
        const ProcessEnvironment personal = UsageAccounts::codexEnvironment(AccountScope::personal);
        QCOMPARE(work.value("CODEX_HOME"), QDir::homePath() + "/.codex-umbo");
        QCOMPARE(personal.value("CODEX_HOME"), QDir::homePath() + "/.codex-personal");
        ProcessEnvironment rest = systemEnvironment();
        rest.remove("CODEX_HOME");
        ProcessEnvironment workRest = work;
        workRest.remove("CODEX_HOME");
        QCOMPARE(workRest, rest);
    }
};

QTEST_GUILESS_MAIN(UsageAccountsTest)
#include "test_usage_accounts.moc"
