xml.signer.key = "xmlsig-key.pem"
