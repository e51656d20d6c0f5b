#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Lets several QtTest classes share one executable: each test file registers its class
// with TAVIRON_TEST(Class) and runAllTests() runs them in turn.
using TestFactory = std::function<std::unique_ptr<QObject>()>;

bool registerTest(TestFactory factory);
int runAllTests(int argc, char **argv);

#define TAVIRON_TEST(Class)                                                                        \
    static const bool Class##Registered = registerTest([] { return std::make_unique<Class>(); });
