# "終了" closes the window and the process ends with exit code 0.
source "$(dirname "$0")/lib.sh"

start_app
choose "終了"
expect_clean_exit
echo PASS
