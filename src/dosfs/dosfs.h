#pragma once
// The one file layer, the program's only door to the disk: DOS names onto POSIX paths with
// case-insensitive lookup (names.h), one encoding rule for names between the program's
// code page and the disk (encoding.h), open files whose untested failures are thrown as
// IoError with the DOS error number (file.h, io_error.h), atomic replacement of changed files
// (replace.h), the screens of a run opened beneath their directory and changed in batches
// (screens.h), the directory search (dir_search.h), the lock that keeps two programs off the same
// files (lock.h), and failure injection for tests (failures.h).
#include "dosfs/dir_search.h"
#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/file.h"
#include "dosfs/io_error.h"
#include "dosfs/lock.h"
#include "dosfs/names.h"
#include "dosfs/replace.h"
#include "dosfs/screens.h"
