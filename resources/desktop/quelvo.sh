#!/bin/sh
# Quelvo finds its encoder and its files in its own folder, which it takes
# from the path it was started by: start it by its real path, wherever this
# launcher was installed or linked from.
here=$(dirname "$(readlink -f "$0")")
exec "$(readlink -f "$here/../lib/quelvo")/Quelvo" "$@"
