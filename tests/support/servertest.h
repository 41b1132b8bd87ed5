#pragma once

#include "testdb.h"

#include <QObject>

namespace tolvane::test {

/// @brief The base of a database test class: every test function runs once per server.
///
/// The global column "backend" comes from here (see addServerRows); a test function opens
/// its database with TOLVANE_SERVER_DATABASE and its desk with Desk.
class ServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { addServerRows(); }
};

} // namespace tolvane::test
