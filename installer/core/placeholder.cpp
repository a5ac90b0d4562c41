// Start-up and step loop: arriving.
