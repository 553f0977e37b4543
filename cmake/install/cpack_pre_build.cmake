# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs inside cpack after the install into the packing folder: the desktop entry written there names that
# temporary folder, so the archive goes without it (install-user.sh writes it where the archive is unpacked).
file(REMOVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/corvinel.desktop")
