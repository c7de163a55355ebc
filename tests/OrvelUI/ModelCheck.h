#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace orvel::test {

// Checks every change `model` reports as it happens: counts, indexes, and the data around each
// insertion and removal. A wrong report stops the run with Qt's message. Lives as long as the model.
inline void checkModel(QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

} // namespace orvel::test
