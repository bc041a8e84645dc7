#!/bin/sh
echo "not built yet" >&2
exit 1
