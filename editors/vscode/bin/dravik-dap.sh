#!/bin/sh
# The editor's way into Dravik's debugger: dravik-cli speaks the Debug
# Adapter Protocol on standard input and output. DRAVIK_CLI names another
# dravik-cli (a build tree's, say); otherwise the one on PATH serves.
exec "${DRAVIK_CLI:-dravik-cli}" dap "$@"
