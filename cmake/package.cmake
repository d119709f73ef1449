# The Debian package (cpack -G DEB, or ./package.sh). Its library dependencies are read from
# the programs by dpkg-shlibdeps; what Qt loads at run time as plug-ins is named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltra)
set(CPACK_PACKAGE_VENDOR Norvexa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Norvexa <destek@norvexa.com.tr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "current accounts, stock cards and invoices for a small business")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltra keeps the customer and supplier cards, the stock cards and
units, and the invoices of a small Turkish business. Invoice lines are
filled from the stock cards, the totals are computed and written out in
Turkish words, and a list shows what is still owed on every invoice.
Invoices print through report templates the user redesigns inside the
program. A checked copy of the tables is taken at every end of the
program; veltra-db lists and restores the copies.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.norvexa.com.tr/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window-system plug-ins; the SVG icon engine comes with libqt6svg6 from the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
