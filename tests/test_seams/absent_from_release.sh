#!/usr/bin/env bash
# The released program must not carry the test seam's variable or keys; the seam program must.
set -euo pipefail
released=$1 seams=$2
needles=(MENDREL_TEST_REMOTE_ENDPOINTS managementApiOrigin projectOrigin poolerDomain
  databaseHostAddress databaseCaFile githubApiOrigin githubWebOrigin allowLoopback)
status=0
for needle in "${needles[@]}"; do
  if grep -qaF "$needle" "$released"; then echo "released program contains $needle"; status=1; fi
  if ! grep -qaF "$needle" "$seams"; then echo "seam program lacks $needle"; status=1; fi
done
exit $status
