# feprog: hands over to fe_run() of the front-end scenarios' extension, then ends
module feprog
  modref "<builtin>"
  methodref fe_run 0 0
  function main
    code
      .line 2
      call0 0
      .line 3
      ret
    end
  end
end
