# qbxreport: report output to the front end. A report written TO SCREEN while
# a front end is in use hands each finished page to qbx_report_show_page
# (qbx_reporttoclient_* for the printer of the client); each page is shown in
# the message box of qbxdialog, and the report goes on when the user closes it.
#   FUNCTION qbx_report_start() END FUNCTION
#   FUNCTION qbx_report_show_page(page STRING)
#     CALL qbx_winMessage("Report", page, "")
#   END FUNCTION
#   FUNCTION qbx_report_finish() END FUNCTION
#   (qbx_reporttoclient_start, _show_page and _finish: the same)
module qbxreport
  modref "<builtin>"
  modref qbxdialog
  const string "Report"
  const string ""
  type string
  methodref qbx_winMessage 3 0 module 1
  function qbx_report_start
    code
      ret
    end
  end
  function qbx_report_show_page
    npar 1
    local page 0
    code
      popArg 0
      .line 2
      pushCon 0
      pushLoc 0
      pushCon 1
      call0 0
      ret
    end
  end
  function qbx_report_finish
    code
      ret
    end
  end
  function qbx_reporttoclient_start
    code
      ret
    end
  end
  function qbx_reporttoclient_show_page
    npar 1
    local page 0
    code
      popArg 0
      .line 2
      pushCon 0
      pushLoc 0
      pushCon 1
      call0 0
      ret
    end
  end
  function qbx_reporttoclient_finish
    code
      ret
    end
  end
end
