#include "test_registry.h"

#include <QTest>

namespace {
std::vector<TestFactory> &factories()
{
    static std::vector<TestFactory> all;
    return all;
}
} // namespace

bool registerTest(TestFactory factory)
{
    factories().push_back(std::move(factory));
    return true;
}

int runAllTests(int argc, char **argv)
{
    if (factories().empty()) {
        qCritical("no test class registered");
        return 1;
    }
    int failed = 0;
    for (const TestFactory &factory : factories()) {
        const std::unique_ptr<QObject> test = factory();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
